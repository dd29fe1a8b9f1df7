/*
 * Holds the POSIX bodies of InputFile's descriptor operations. OpenDescriptor opens the path
 * read-only and non-blocking, and MakeBlocking then clears O_NONBLOCK so that later reads wait for
 * data. TryLock takes an exclusive flock without waiting. IsFileAt compares a fresh stat of a path
 * with the stored device_ and inode_. Read and ReadAt loop over short reads and EINTR. Each
 * failure is passed to Fail with its errno.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/io/input_file.h"

namespace zelvo::io {

bool InputFile::OpenDescriptor() {
  // Non-blocking, so that opening a FIFO does not wait for a writer; cleared by MakeBlocking().
  do {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  // errno is read at once, before any other call can overwrite it.
  return fd_ >= 0 || Fail(errno);
}

bool InputFile::MakeBlocking() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    // errno is saved before Close, because the calls inside Close may change it.
    const int code = errno;
    Close();
    return Fail(code);
  }
  return true;
}

bool InputFile::TryLock() {
  if (fd_ < 0) return Fail(EBADF);
  // With LOCK_NB a held lock fails at once instead of waiting, and only EINTR is retried. flock
  // belongs to the open descriptor, so two InputFile objects on one path conflict even inside one
  // process.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return Fail(errno);
  }
  return true;
}

bool InputFile::IsFileAt(const std::string& path) const {
  if (fd_ < 0) return false;
  struct stat now {};
  // A path that no longer exists gives false rather than an error.
  if (::stat(path.c_str(), &now) != 0) return false;
  // Device and inode must both match: a new file renamed over the same name has a different inode,
  // so the name alone proves nothing.
  return static_cast<uint64_t>(now.st_dev) == device_ &&
         static_cast<uint64_t>(now.st_ino) == inode_;
}

std::optional<size_t> InputFile::Read(void* buffer, size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd_, out + done, n - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return std::nullopt;
    }
    // At end of file the loop stops short. Example: asking 4 bytes at position 8 of a 10-byte file
    // returns 2.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool InputFile::Seek(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(errno);
  return true;
}

std::optional<size_t> InputFile::ReadAt(void* buffer, size_t n, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    // pread leaves the file position alone, so ReadAt can be mixed with Read. offset + done
    // carries a partial read forward to the next byte still wanted.
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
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

}  // namespace zelvo::io
