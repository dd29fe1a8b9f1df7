// The system calls under the checked files, one body per system: system_file_posix.cpp and
// system_file_windows.cpp (CMake picks one). Used inside common/io only.
#pragma once

#include <cstdint>
#include <string>

namespace zelvo::io::sys {

// What stat says of a file, in the same shape on every system.
struct FileStat {
  bool regular = false;
  bool directory = false;
  uint64_t size = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  unsigned mode = 0;  // permission bits
  unsigned uid = 0;
  unsigned gid = 0;
};

// Each returns 0, or the system's error number.
int StatFd(int fd, FileStat* st);
// Follows a final symbolic link.
int StatPath(const std::string& path, FileStat* st);
int CloseFd(int fd);

// For the atomic writer. 0 when the existing file at `path` may be written, else the reason.
int CheckWritable(const std::string& path);
// Creates `path` anew for writing, held so that another writer's clean-up leaves it alone
// while it is open: the descriptor, or -1 with `*code` (EEXIST when another name should be
// tried).
int CreateWorkingFile(const std::string& path, int* code);
// Gives the new file `fd` the permissions (and owner, where we may) of the file `of` it replaces.
int KeepAttributes(int fd, const FileStat& of);

}  // namespace zelvo::io::sys
