#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/io/atomic_writer.h"
#include "common/io/native_path.h"
#include "common/io/system_file.h"

namespace zelvo::io {

bool RemoveUnlockedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat mine {
  }, there{};
  // Held while the lock is ours: no live writer has it, and none can take it before it goes.
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
                       S_ISREG(mine.st_mode) && ::lstat(path.c_str(), &there) == 0 &&
                       mine.st_ino == there.st_ino && mine.st_dev == there.st_dev &&
                       ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

bool AtomicWriter::Put(const void* data, size_t n, const uint64_t* offset) {
  const auto* in = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < n) {
    const ssize_t put = offset
                            ? ::pwrite(fd_, in + done, n - done, static_cast<off_t>(*offset + done))
                            : ::write(fd_, in + done, n - done);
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
  return Put(data, n, &offset);
}

bool AtomicWriter::SyncData() {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
#ifdef __APPLE__
  if (::fsync(fd_) != 0) {
#else
  if (::fdatasync(fd_) != 0) {
#endif
    const int code = errno;
    Abort();
    return Fail(target_, code);
  }
  return true;
}

void AtomicWriter::StartFlush() {
#ifdef __linux__
  if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool AtomicWriter::Commit() {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
  if (::fsync(fd_) != 0) {
    const int code = errno;
    Abort();
    return Fail(target_, code);
  }
  IoError renamed;
  if (!RenameOver(temp_, target_, &renamed)) {
    Abort();
    error_ = renamed;
    return false;
  }
  // Closed only once renamed: until then its lock keeps other writers' clean-up away. What
  // was written is on the disk already, so a failed close loses nothing, but it is told.
  const int fd = fd_;
  fd_ = -1;
  if (const int code = sys::CloseFd(fd); code != 0) {
    temp_.clear();
    return Fail(target_, code);
  }
  // The rename itself reaches the disk with its folder. A file system that cannot flush a
  // folder says EINVAL; any other failure leaves the rename's durability unknown.
  const std::string folder = Utf8Path(NativePath(target_).parent_path());
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dir < 0) {
    const int code = errno;
    temp_.clear();
    return Fail(folder.empty() ? "." : folder, code);
  }
  const bool flushed = ::fsync(dir) == 0 || errno == EINVAL;
  const int code = errno;
  ::close(dir);  // read-only: nothing of ours is lost if this fails
  if (!flushed) {
    temp_.clear();
    return Fail(folder.empty() ? "." : folder, code);
  }
  temp_.clear();
  return true;
}

bool RenameOver(const std::string& from, const std::string& to, IoError* error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int code = errno;
  if (error) *error = IoError{to, std::strerror(code), code};
  return false;
}

}  // namespace zelvo::io
