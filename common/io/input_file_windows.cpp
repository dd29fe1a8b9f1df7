#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "common/io/input_file.h"
#include "common/io/system_file.h"
#include "common/io/windows_path.h"

namespace zelvo::io {

bool InputFile::OpenDescriptor() {
  // A device or pipe name is refused before it is opened, so nothing can block.
  sys::FileStat pre;
  if (const int code = sys::StatPath(path_, &pre); code != 0) return Fail(code);
  if (pre.directory) return Fail(EISDIR);
  if (!pre.regular) return FailNotRegular();
  fd_ = _wopen(sys::Wide(path_).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  return fd_ >= 0 || Fail(errno);
}

bool InputFile::MakeBlocking() { return true; }

bool InputFile::TryLock() {
  if (fd_ < 0) return Fail(EBADF);
  // A byte far past any real end: the lock keeps out our other writers, never a reader.
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return Fail(EWOULDBLOCK);
  }
  return true;
}

bool InputFile::IsFileAt(const std::string& path) const {
  if (fd_ < 0) return false;
  sys::FileStat now;
  // No file numbers here; an open file cannot be renamed over on Windows anyway.
  return sys::StatPath(path, &now) == 0;
}

std::optional<size_t> InputFile::Read(void* buffer, size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const unsigned piece = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
    const int got = _read(fd_, out + done, piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool InputFile::Seek(uint64_t offset) {
  if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return Fail(errno);
  return true;
}

std::optional<size_t> InputFile::ReadAt(void* buffer, size_t n, uint64_t offset) {
  // No positioned read on a CRT descriptor: seek, read, and put the position back.
  const __int64 here = _telli64(fd_);
  if (here < 0 || !Seek(offset)) {
    if (here < 0) Fail(errno);
    return std::nullopt;
  }
  auto got = Read(buffer, n);
  if (_lseeki64(fd_, here, SEEK_SET) < 0 && got) {
    Fail(errno);
    return std::nullopt;
  }
  return got;
}

}  // namespace zelvo::io
