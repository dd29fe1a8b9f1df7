/*
 * Implements the shared stat and working-file calls with POSIX system calls, each returning 0 or
 * errno. Fill copies a struct stat into the system-neutral FileStat that StatFd and StatPath
 * return. CreateWorkingFile first creates the name exclusively. It then takes a non-blocking
 * exclusive flock and checks that the name still leads to the inode it opened, so a concurrent
 * clean-up that took or replaced the file turns into EEXIST and another name.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/io/system_file.h"

namespace zelvo::io::sys {
namespace {

void Fill(const struct stat& st, FileStat* out) {
  out->regular = S_ISREG(st.st_mode);
  out->directory = S_ISDIR(st.st_mode);
  out->size = static_cast<uint64_t>(st.st_size);
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, e.g. a
  // st_mode of 0100644 gives 0644.
  out->mode = static_cast<unsigned>(st.st_mode & 07777);
  out->uid = static_cast<unsigned>(st.st_uid);
  out->gid = static_cast<unsigned>(st.st_gid);
}

}  // namespace

int StatFd(int fd, FileStat* out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  Fill(st, out);
  return 0;
}

int StatPath(const std::string& path, FileStat* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  Fill(st, out);
  return 0;
}

int CloseFd(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int CheckWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0 ? 0 : errno; }

int CreateWorkingFile(const std::string& path, int* code) {
  // O_EXCL makes an existing name fail with EEXIST, and O_NOFOLLOW refuses a symbolic link as the
  // last component; the umask trims 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    *code = errno;
    return -1;
  }
  // Held locked as long as it is open, so that another writer's clean-up leaves it alone; one
  // that took it first (and removes it) makes us pick another name.
  struct stat mine {
  }, there{};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 ||
      ::lstat(path.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
      mine.st_dev != there.st_dev) {
    ::close(fd);
    *code = EEXIST;
    return -1;
  }
  return fd;
}

int KeepAttributes(int fd, const FileStat& of) {
  if (::fchmod(fd, static_cast<mode_t>(of.mode)) != 0) return errno;
  // Only root may give the file another owner; a failed fchown is ignored, since the permissions
  // were already copied.
  if (::geteuid() == 0) (void)!::fchown(fd, of.uid, of.gid);
  return 0;
}

}  // namespace zelvo::io::sys
