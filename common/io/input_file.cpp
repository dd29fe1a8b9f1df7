/*
 * Opens a path as a regular file for reading only and keeps its size, device and inode from the
 * stat made at opening. Folders, FIFOs and devices are refused before any read. Each failure is
 * stored as an IoError that names the path. ReadWhole builds on this: it opens the file, checks
 * the measured size against the bound, reads that many bytes, then takes any growth while staying
 * within the bound.
 */
#include "common/io/input_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "common/io/system_file.h"

namespace zelvo::io {

InputFile::~InputFile() { Close(); }

// The assignment's Close() is harmless here because fd_ starts at -1.
InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    size_ = other.size_;
    device_ = other.device_;
    inode_ = other.inode_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    // Only the descriptor is cleared, so the moved-from object's destructor closes nothing.
    other.fd_ = -1;
  }
  return *this;
}

bool InputFile::Fail(int code) {
  error_ = IoError{path_, std::strerror(code), code};
  return false;
}

bool InputFile::FailNotRegular() {
  error_ = IoError{path_, "not a regular file", 0};
  return false;
}

bool InputFile::Open(const std::string& path) {
  Close();
  path_ = path;
  error_ = {};
  if (!OpenDescriptor()) return false;
  sys::FileStat st;
  if (const int code = sys::StatFd(fd_, &st); code != 0) {
    Close();
    return Fail(code);
  }
  if (!st.regular) {
    const bool dir = st.directory;
    Close();
    // A folder gets the system's EISDIR text; FIFOs, devices and the like get "not a regular
    // file".
    return dir ? Fail(EISDIR) : FailNotRegular();
  }
  if (!MakeBlocking()) return false;
  size_ = st.size;
  device_ = st.device;
  inode_ = st.inode;
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) sys::CloseFd(fd_);
  fd_ = -1;
}

namespace {

template <typename Bytes>
std::optional<Bytes> ReadWhole(const std::string& path, uint64_t max_size, IoError* error) {
  InputFile file;
  auto fail = [&](IoError e) -> std::optional<Bytes> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (!file.Open(path)) return fail(file.error());
  // The SIZE_MAX / 2 cap keeps the resize below what a buffer can hold, even with kNoSizeLimit.
  // With a bound of 99, a 100-byte file is refused unread.
  if (file.size() > max_size || file.size() > SIZE_MAX / 2) {
    return fail(IoError{path, TooLargeReason(file.size(), max_size), EFBIG});
  }
  Bytes bytes;
  try {
    bytes.resize(static_cast<size_t>(file.size()));
  } catch (const std::bad_alloc&) {
    return fail(IoError{path, std::strerror(ENOMEM), ENOMEM});
  }
  auto got = file.Read(bytes.data(), bytes.size());
  if (!got) return fail(file.error());
  bytes.resize(*got);
  // A file that grew since it was measured: take the rest, still within the bound.
  if (*got == file.size()) {
    char more[64 * 1024];
    for (;;) {
      auto extra = file.Read(more, sizeof more);
      if (!extra) return fail(file.error());
      if (*extra == 0) break;
      // With a bound of 100 and 100 bytes read, 10 more bytes make 110, which is refused.
      if (bytes.size() + *extra > max_size) {
        return fail(IoError{path, TooLargeReason(bytes.size() + *extra, max_size), EFBIG});
      }
      bytes.insert(bytes.end(), more, more + *extra);
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t max_size,
                                                  IoError* error) {
  return ReadWhole<std::vector<uint8_t>>(path, max_size, error);
}

std::optional<std::string> ReadWholeFileText(const std::string& path, uint64_t max_size,
                                             IoError* error) {
  return ReadWhole<std::string>(path, max_size, error);
}

}  // namespace zelvo::io
