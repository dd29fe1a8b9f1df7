/*
 * Implements the same calls on Windows through the C runtime's wide-character functions, turning
 * UTF-8 paths into UTF-16 with Wide. Fill maps _stat64 into FileStat and leaves the owner fields
 * at zero. CreateWorkingFile relies on exclusive creation alone, and KeepAttributes does nothing.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "common/io/system_file.h"
#include "common/io/windows_path.h"

namespace zelvo::io::sys {
namespace {

void Fill(const struct _stat64& st, FileStat* out) {
  out->regular = (st.st_mode & _S_IFMT) == _S_IFREG;
  out->directory = (st.st_mode & _S_IFMT) == _S_IFDIR;
  out->size = static_cast<uint64_t>(st.st_size);
  out->device = static_cast<uint64_t>(st.st_dev);
  out->inode = static_cast<uint64_t>(st.st_ino);
  // The whole st_mode is kept, type bits included, unlike the POSIX body, which keeps only the low
  // twelve bits.
  out->mode = static_cast<unsigned>(st.st_mode);
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
  // An empty input returns early because MultiByteToWideChar fails when given a zero length.
  if (utf8.empty()) return {};
  // The first call only measures the result in wchar_t units; the second fills a buffer of exactly
  // that size, and no terminator is counted because the length is explicit.
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

int StatFd(int fd, FileStat* out) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return errno;
  Fill(st, out);
  return 0;
}

int StatPath(const std::string& path, FileStat* out) {
  struct _stat64 st {};
  if (_wstat64(Wide(path).c_str(), &st) != 0) return errno;
  Fill(st, out);
  return 0;
}

int CloseFd(int fd) { return _close(fd) == 0 ? 0 : errno; }

int CheckWritable(const std::string& path) {
  // Mode 2 asks for write permission.
  return _waccess(Wide(path).c_str(), 2) == 0 ? 0 : errno;
}

int CreateWorkingFile(const std::string& path, int* code) {
  // Opened without sharing its deletion: no other writer's clean-up removes it while open.
  const int fd =
      _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
             _S_IREAD | _S_IWRITE);
  // EEXIST from _O_EXCL tells the caller to try another name; any other errno is passed up as it
  // is.
  if (fd < 0) *code = errno;
  return fd;
}

// A new file has the usual attributes here; there are no owners or permission bits to keep.
int KeepAttributes(int, const FileStat&) { return 0; }

}  // namespace zelvo::io::sys
