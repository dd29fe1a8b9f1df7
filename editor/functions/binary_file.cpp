#include "editor/functions/binary_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <sys/file.h>
#endif

namespace zelvo {

namespace {

std::string Reason(int err) { return std::strerror(err); }

}  // namespace

BinaryFile::~BinaryFile() { Close(); }

bool BinaryFile::Fail(const std::string& what) {
  error_ = what;
  return false;
}

bool BinaryFile::Open(const std::string& path, Mode mode) {
  Close();
  path_ = path;
  error_.clear();
  const char* how = mode == Mode::kRead ? "rb" : mode == Mode::kCreate ? "w+b" : "r+b";
  std::FILE* f = std::fopen(path.c_str(), how);
  if (!f) {
    const char* doing = mode == Mode::kRead     ? "read"
                        : mode == Mode::kCreate ? "create"
                                                : "open for reading and writing";
    return Fail("Cannot " + std::string(doing) + " file \"" + path + "\": " + Reason(errno));
  }
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return Fail("Cannot open file \"" + path + "\": not a regular file");
  }
#ifndef _WIN32
  // The image is opened without sharing: another program holding it keeps us out.
  if (mode != Mode::kRead && flock(fileno(f), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    std::fclose(f);
    return Fail("Cannot open file \"" + path + "\": it is in use by another program (" +
                Reason(err) + ")");
  }
#endif
  file_ = f;
  return true;
}

void BinaryFile::Close() {
  if (file_) {
    std::fclose(file_);  // releases the lock as well
    file_ = nullptr;
  }
}

int64_t BinaryFile::Size() const {
  if (!file_) return -1;
  struct stat st {};
  std::fflush(file_);
  if (fstat(fileno(file_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::optional<uint8_t> BinaryFile::ReadByte(int64_t pos) {
  if (!file_) {
    Fail("File \"" + path_ + "\" is not open");
    return std::nullopt;
  }
  if (pos < 0 || fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) {
    Fail("Cannot seek to " + std::to_string(pos) + " in \"" + path_ + "\"");
    return std::nullopt;
  }
  const int c = std::fgetc(file_);
  if (c == EOF) {
    if (std::ferror(file_)) {
      Fail("Cannot read \"" + path_ + "\": " + Reason(errno));
    } else {
      Fail("File \"" + path_ + "\" ends before byte " + std::to_string(pos));
    }
    std::clearerr(file_);
    return std::nullopt;
  }
  return static_cast<uint8_t>(c);
}

bool BinaryFile::WriteByte(int64_t pos, uint8_t value) {
  if (!file_) return Fail("File \"" + path_ + "\" is not open");
  if (pos < 0 || fseeko(file_, static_cast<off_t>(pos), SEEK_SET) != 0) {
    return Fail("Cannot seek to " + std::to_string(pos) + " in \"" + path_ + "\"");
  }
  if (std::fputc(value, file_) == EOF) {
    const int err = errno;
    std::clearerr(file_);
    return Fail("Cannot write \"" + path_ + "\": " + Reason(err));
  }
  return true;
}

bool BinaryFile::Flush() {
  if (!file_) return Fail("File \"" + path_ + "\" is not open");
  if (std::fflush(file_) != 0) return Fail("Cannot write \"" + path_ + "\": " + Reason(errno));
  return true;
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace zelvo
