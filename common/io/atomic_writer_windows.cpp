#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
// <windows.h> names its ReplaceFileA/W by this macro; ours is io::ReplaceFile.
#undef ReplaceFile

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/io/atomic_writer.h"
#include "common/io/system_file.h"
#include "common/io/windows_path.h"

namespace zelvo::io {

bool RemoveUnlockedFile(const std::string& path) {
  // A file that its writer holds open cannot be deleted: it was opened without sharing that.
  return DeleteFileW(sys::Wide(path).c_str()) != 0;
}

bool AtomicWriter::Put(const void* data, size_t n, const uint64_t*) {
  // At an offset the caller has sought there: no positioned write in the C runtime.
  const auto* in = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < n) {
    const unsigned piece = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
    const int put = _write(fd_, in + done, piece);
    if (put < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      Abort();
      return Fail(target_, code);
    }
    if (put == 0) {
      Abort();
      return Fail(target_, ENOSPC);
    }
    done += static_cast<size_t>(put);
  }
  written_ += n;
  return true;
}

bool AtomicWriter::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
  // Seek there and back.
  const __int64 position = _telli64(fd_);
  if (position < 0 || _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
    const int code = errno;
    Abort();
    return Fail(target_, code);
  }
  if (!Put(data, n, &offset)) return false;
  if (_lseeki64(fd_, position, SEEK_SET) < 0) {
    const int code = errno;
    Abort();
    return Fail(target_, code);
  }
  return true;
}

bool AtomicWriter::SyncData() {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
  if (_commit(fd_) != 0) {
    const int code = errno;
    Abort();
    return Fail(target_, code);
  }
  return true;
}

// No call that starts a flush without waiting for it.
void AtomicWriter::StartFlush() {}

bool AtomicWriter::Commit() {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
  if (_commit(fd_) != 0) {
    const int code = errno;
    Abort();
    return Fail(target_, code);
  }
  // An open file cannot be renamed here.
  const int fd = fd_;
  fd_ = -1;
  if (const int code = sys::CloseFd(fd); code != 0) {
    Abort();
    return Fail(target_, code);
  }
  IoError renamed;
  if (!RenameOver(temp_, target_, &renamed)) {
    Abort();
    error_ = renamed;
    return false;
  }
  temp_.clear();
  return true;
}

bool RenameOver(const std::string& from, const std::string& to, IoError* error) {
  if (MoveFileExW(sys::Wide(from).c_str(), sys::Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD code = GetLastError();
  if (error) *error = IoError{to, std::system_category().message(static_cast<int>(code)), 0};
  return false;
}

}  // namespace zelvo::io
