#include "editor/functions/image_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "common/io/checked_io.h"

namespace image_edit {

namespace {

std::string Reason(int code) { return std::strerror(code); }

#ifdef _WIN32
using StatBuf = struct _stat64;
int StatPath(const std::string& path, StatBuf* st) { return _stat64(path.c_str(), st); }
int StatFd(int fd, StatBuf* st) { return _fstat64(fd, st); }
bool IsRegular(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
#else
using StatBuf = struct stat;
int StatPath(const std::string& path, StatBuf* st) { return ::stat(path.c_str(), st); }
int StatFd(int fd, StatBuf* st) { return ::fstat(fd, st); }
bool IsRegular(const StatBuf& st) { return S_ISREG(st.st_mode); }
#endif

// Up to `n` bytes at `offset`; fewer only at the end. -1 on a system error (errno set).
int64_t ReadAt(int fd, void* buffer, size_t n, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
#ifdef _WIN32
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  while (done < n) {
    int got = _read(fd, out + done, static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30)));
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
#else
  while (done < n) {
    ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
#endif
  return static_cast<int64_t>(done);
}

constexpr size_t kCopyBlock = 1 << 20;

}  // namespace

bool MayWrite(const std::string& path, std::string* reason) {
  StatBuf st{};
  int code = 0;
  if (StatPath(path, &st) != 0) {
    code = errno;
#ifdef _WIN32
  } else if ((st.st_mode & _S_IWRITE) == 0) {
    code = EACCES;
#else
  } else if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) {
    code = (st.st_mode & 0222) == 0 ? EACCES : errno;
#endif
  }
  if (code == 0) return true;
  if (reason)
    *reason = code == EACCES ? "the file is read-only (" + Reason(code) + ")" : Reason(code);
  return false;
}

std::string BackupPath(const std::string& image) { return image + ".bak"; }

ImageEdit::~ImageEdit() { Close(); }

bool ImageEdit::Fail(const std::string& text) {
  error_ = text;
  return false;
}

void ImageEdit::Close() {
  if (fd_ >= 0) {
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);  // releases the lock as well
#endif
  }
  fd_ = -1;
  changes_.clear();
}

bool ImageEdit::Open(const std::string& path) {
  Close();
  path_ = path;
  error_.clear();
  const std::string cannot = "Cannot change file \"" + path + "\": ";
  // A writer that replaced the image between our open and our lock leaves us a stale file:
  // open the new one again.
  for (int attempt = 0; attempt < 5; ++attempt) {
#ifdef _WIN32
    // No other program may write the image while we change it.
    if (_sopen_s(&fd_, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0) != 0) {
      fd_ = -1;
    }
#else
    // Non-blocking, so that a FIFO does not wait for a writer; a regular file ignores it.
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
#endif
    if (fd_ < 0) return Fail(cannot + Reason(errno));
    StatBuf st{};
    if (StatFd(fd_, &st) != 0) {
      const int code = errno;
      Close();
      return Fail(cannot + Reason(code));
    }
    if (!IsRegular(st)) {
      Close();
      return Fail(cannot + "not a regular file");
    }
    std::string reason;
    if (!MayWrite(path, &reason)) {
      Close();
      return Fail(cannot + reason);
    }
#ifndef _WIN32
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      Close();
      return Fail(cannot + "it is in use by another program (" + Reason(code) + ")");
    }
    StatBuf now{};
    if (::stat(path.c_str(), &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev) {
      Close();
      continue;
    }
#endif
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }
  return Fail(cannot + "it is being replaced by another program");
}

std::optional<uint8_t> ImageEdit::ReadByte(int64_t pos) {
  if (fd_ < 0) {
    Fail("File \"" + path_ + "\" is not open");
    return std::nullopt;
  }
  if (pos < 0 || static_cast<uint64_t>(pos) >= size_) {
    Fail("File \"" + path_ + "\" ends before byte " + std::to_string(pos));
    return std::nullopt;
  }
  uint8_t b = 0;
  const int64_t got = ReadAt(fd_, &b, 1, static_cast<uint64_t>(pos));
  if (got != 1) {
    Fail("Cannot read file \"" + path_ + "\": " + (got < 0 ? Reason(errno) : "it shrank"));
    return std::nullopt;
  }
  return b;
}

bool ImageEdit::Set(int64_t pos, uint8_t value) {
  if (pos < 0 || static_cast<uint64_t>(pos) >= size_) {
    return Fail("File \"" + path_ + "\" ends before byte " + std::to_string(pos));
  }
  changes_[pos] = value;
  return true;
}

bool ImageEdit::CopyTo(zelvo::io::AtomicWriter& writer, bool with_changes) {
  auto buffer = std::make_unique<uint8_t[]>(kCopyBlock);
  uint64_t done = 0;
  auto change = changes_.begin();
  while (done < size_) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyBlock, size_ - done));
    const int64_t got = ReadAt(fd_, buffer.get(), want, done);
    if (got < 0) return Fail("Cannot read file \"" + path_ + "\": " + Reason(errno));
    if (static_cast<size_t>(got) != want) {
      // Someone outside this program cut the image: never write a short copy.
      return Fail("Cannot read file \"" + path_ + "\": it shrank while it was copied");
    }
    if (with_changes) {
      for (; change != changes_.end() && static_cast<uint64_t>(change->first) < done + want;
           ++change) {
        buffer[static_cast<size_t>(static_cast<uint64_t>(change->first) - done)] = change->second;
      }
    }
    if (!writer.Write(buffer.get(), want)) return Fail(writer.error().Text());
    done += want;
    if (on_copy_progress) on_copy_progress(done);
  }
  return true;
}

bool ImageEdit::WriteBackup(const std::string& backup) {
  if (fd_ < 0) return Fail("File \"" + path_ + "\" is not open");
  zelvo::io::AtomicWriter writer;
  if (!writer.Open(backup, zelvo::io::Symlinks::kRefuse)) {
    return Fail("Cannot keep the backup: " + writer.error().Text());
  }
  if (!CopyTo(writer, /*with_changes=*/false)) {
    writer.Abort();
    error_ = "Cannot keep the backup: " + error_;
    return false;
  }
  if (!writer.Commit()) return Fail("Cannot keep the backup: " + writer.error().Text());
  return true;
}

bool ImageEdit::Commit() {
  if (fd_ < 0) return Fail("File \"" + path_ + "\" is not open");
  // The image is a file the user named: a link to it stays a link and its target changes.
  zelvo::io::AtomicWriter writer;
  if (!writer.Open(path_, zelvo::io::Symlinks::kWriteThrough)) {
    return Fail("Cannot write file \"" + path_ + "\": " + writer.error().reason);
  }
  if (!CopyTo(writer, /*with_changes=*/true)) {
    writer.Abort();
    return false;
  }
  if (!writer.Commit()) {
    return Fail("Cannot write file \"" + path_ + "\": " + writer.error().reason);
  }
  Close();
  return true;
}

}  // namespace image_edit
