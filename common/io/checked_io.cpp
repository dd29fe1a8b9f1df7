#include "common/io/checked_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
// <windows.h> names its ReplaceFileA/W by this macro; ours is io::ReplaceFile.
#undef ReplaceFile
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zelvo::io {
namespace fs = std::filesystem;

namespace {

// Reasons of our own, for what the system does not see as an error.
constexpr char kNotRegular[] = "not a regular file";
constexpr char kSymlink[] = "is a symbolic link";
constexpr char kLinkLeaves[] = "is a symbolic link to a file outside its folder";

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}
using StatBuf = struct _stat64;
int StatFd(int fd, StatBuf* st) { return _fstat64(fd, st); }
int StatPath(const std::string& path, StatBuf* st) { return _wstat64(Wide(path).c_str(), st); }
bool IsRegular(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
bool IsDirectory(const StatBuf& st) { return (st.st_mode & _S_IFMT) == _S_IFDIR; }
int CloseFd(int fd) { return _close(fd); }
#else
using StatBuf = struct stat;
int StatFd(int fd, StatBuf* st) { return ::fstat(fd, st); }
int StatPath(const std::string& path, StatBuf* st) { return ::stat(path.c_str(), st); }
bool IsRegular(const StatBuf& st) { return S_ISREG(st.st_mode); }
bool IsDirectory(const StatBuf& st) { return S_ISDIR(st.st_mode); }
int CloseFd(int fd) { return ::close(fd); }
#endif

fs::path PathOf(const std::string& utf8) { return NativePath(utf8); }

std::string Utf8Of(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// A name for the new file beside the target that no other writer picks.
std::string TempName(const std::string& name) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  uint64_t n = seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(n));
  return "." + name + ".new-" + hex;
}

// The final target of a chain of symbolic links, relative links taken from their own folder.
std::optional<fs::path> FinalTarget(fs::path path, std::error_code* ec) {
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(fs::symlink_status(path, *ec))) {
      if (*ec && *ec != std::errc::no_such_file_or_directory) return std::nullopt;
      ec->clear();
      return path;
    }
    fs::path link = fs::read_symlink(path, *ec);
    if (*ec) return std::nullopt;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  *ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return std::nullopt;
}

// Whether `folder` is `base` or lies below it, both with every link resolved.
bool Inside(const fs::path& folder, const fs::path& base) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(folder.empty() ? fs::path(".") : folder, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(base.empty() ? fs::path(".") : base, ec);
  if (ec) return false;
  auto fi = f.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++fi) {
    // A trailing separator of the base is an empty last element.
    if (bi->empty() && std::next(bi) == b.end()) break;
    if (fi == f.end() || *fi != *bi) return false;
  }
  return true;
}

}  // namespace

std::string IoError::Text() const { return path + ": " + reason; }

bool IoError::NotFound() const { return code == ENOENT; }

// ---- InputFile ----------------------------------------------------------------------------

InputFile::~InputFile() { Close(); }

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
    other.fd_ = -1;
  }
  return *this;
}

bool InputFile::Fail(int code) {
  error_ = IoError{path_, std::strerror(code), code};
  return false;
}

bool InputFile::Open(const std::string& path) {
  Close();
  path_ = path;
  error_ = {};
#ifdef _WIN32
  // A device or pipe name is refused before it is opened, so nothing can block.
  StatBuf pre{};
  if (StatPath(path, &pre) != 0) return Fail(errno);
  if (IsDirectory(pre)) return Fail(EISDIR);
  if (!IsRegular(pre)) {
    error_ = IoError{path_, kNotRegular, 0};
    return false;
  }
  fd_ = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  // Non-blocking, so that opening a FIFO does not wait for a writer; cleared below.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
#endif
  if (fd_ < 0) return Fail(errno);
  StatBuf st{};
  if (StatFd(fd_, &st) != 0) {
    int code = errno;
    Close();
    return Fail(code);
  }
  if (!IsRegular(st)) {
    bool dir = IsDirectory(st);
    Close();
    if (dir) return Fail(EISDIR);
    error_ = IoError{path_, kNotRegular, 0};
    return false;
  }
#ifndef _WIN32
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    int code = errno;
    Close();
    return Fail(code);
  }
#endif
  size_ = static_cast<uint64_t>(st.st_size);
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool InputFile::TryLock() {
  if (fd_ < 0) return Fail(EBADF);
#ifdef _WIN32
  // A byte far past any real end: the lock keeps out our other writers, never a reader.
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFE;
  where.OffsetHigh = 0x7FFFFFFF;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
    return Fail(EWOULDBLOCK);
  }
#else
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return Fail(errno);
  }
#endif
  return true;
}

bool InputFile::IsFileAt(const std::string& path) const {
  if (fd_ < 0) return false;
  StatBuf now{};
  if (StatPath(path, &now) != 0) return false;
#ifdef _WIN32
  // No file numbers here; an open file cannot be renamed over on Windows anyway.
  return true;
#else
  return static_cast<uint64_t>(now.st_dev) == device_ &&
         static_cast<uint64_t>(now.st_ino) == inode_;
#endif
}

void InputFile::Close() {
  if (fd_ >= 0) CloseFd(fd_);
  fd_ = -1;
}

std::optional<size_t> InputFile::Read(void* buffer, size_t n) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
#ifdef _WIN32
    unsigned piece = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
    int got = _read(fd_, out + done, piece);
#else
    ssize_t got = ::read(fd_, out + done, n - done);
#endif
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
#ifdef _WIN32
  if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) return Fail(errno);
#else
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Fail(errno);
#endif
  return true;
}

std::optional<size_t> InputFile::ReadAt(void* buffer, size_t n, uint64_t offset) {
#ifdef _WIN32
  // No positioned read on a CRT descriptor: seek, read, and put the position back.
  __int64 here = _telli64(fd_);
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
#else
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return std::nullopt;
    }
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
#endif
}

std::string ByteCount(uint64_t bytes) {
  std::string text = std::to_string(bytes) + " bytes";
  // Whole units read at a glance: 64 MiB rather than 67108864 bytes alone.
  static constexpr struct {
    uint64_t size;
    const char* name;
  } kUnits[] = {{uint64_t{1} << 30, "GiB"}, {uint64_t{1} << 20, "MiB"}, {uint64_t{1} << 10, "KiB"}};
  for (const auto& unit : kUnits) {
    if (bytes >= unit.size) {
      char shown[32];
      std::snprintf(shown, sizeof shown, bytes % unit.size ? " (%.1f %s)" : " (%.0f %s)",
                    static_cast<double>(bytes) / static_cast<double>(unit.size), unit.name);
      return text + shown;
    }
  }
  return text;
}

std::string TooLargeReason(uint64_t size, uint64_t max_size) {
  return ByteCount(size) + ", larger than " + ByteCount(max_size) + ", the most it may hold";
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

// ---- Where a replace writes -----------------------------------------------------------------

std::optional<std::string> ReplaceTarget(const std::string& target, Symlinks symlinks,
                                         IoError* error) {
  auto fail = [&](const std::string& reason, int code) -> std::optional<std::string> {
    if (error) *error = IoError{target, reason, code};
    return std::nullopt;
  };
  std::error_code ec;
  const fs::path path = PathOf(target);
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return target;
  if (symlinks == Symlinks::kRefuse) return fail(kSymlink, 0);
  auto final_target = FinalTarget(path, &ec);
  if (!final_target) return fail(ec.message(), ec.value());
  if (symlinks == Symlinks::kWithinFolder &&
      !Inside(final_target->parent_path(), path.parent_path())) {
    return fail(kLinkLeaves, 0);
  }
  return Utf8Of(*final_target);
}

// ---- Working files left behind --------------------------------------------------------------

bool RemoveUnlockedFile(const std::string& path) {
#ifdef _WIN32
  // A file that its writer holds open cannot be deleted: it was opened without sharing that.
  return DeleteFileW(Wide(path).c_str()) != 0;
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  StatBuf mine{}, there{};
  // Held while the lock is ours: no live writer has it, and none can take it before it goes.
  const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && StatFd(fd, &mine) == 0 &&
                       IsRegular(mine) && ::lstat(path.c_str(), &there) == 0 &&
                       mine.st_ino == there.st_ino && mine.st_dev == there.st_dev &&
                       ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
#endif
}

bool IsWorkingFileOf(std::string_view file_name, std::string_view target_name) {
  // "." NAME ".new-" and the sixteen hexadecimal digits of TempName.
  constexpr std::string_view kMark = ".new-";
  const size_t head = 1 + target_name.size() + kMark.size();
  if (file_name.size() != head + 16 || file_name.front() != '.' ||
      file_name.substr(1, target_name.size()) != target_name ||
      file_name.substr(1 + target_name.size(), kMark.size()) != kMark) {
    return false;
  }
  return std::all_of(file_name.begin() + static_cast<std::ptrdiff_t>(head), file_name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

int RemoveStaleWorkingFiles(const std::string& target) {
  const fs::path path = PathOf(target);
  const std::string name = Utf8Of(path.filename());
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = Utf8Of(it->path().filename());
    if (IsWorkingFileOf(entry, name) && RemoveUnlockedFile(Utf8Of(it->path()))) ++removed;
  }
  return removed;
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// ---- AtomicWriter -------------------------------------------------------------------------

AtomicWriter::~AtomicWriter() { Abort(); }

bool AtomicWriter::Fail(const std::string& path, int code) {
  error_ = IoError{path, std::strerror(code), code};
  return false;
}

bool AtomicWriter::Fail(const std::string& path, const std::string& reason) {
  error_ = IoError{path, reason, 0};
  return false;
}

bool AtomicWriter::Open(const std::string& target, Symlinks symlinks) {
  Abort();
  error_ = {};
  written_ = 0;
  target_ = target;
  auto resolved = ReplaceTarget(target, symlinks, &error_);
  if (!resolved) return false;
  target_ = *resolved;
  fs::path path = PathOf(target_);

  StatBuf st{};
  bool exists = StatPath(target_, &st) == 0;
  if (!exists && errno != ENOENT) return Fail(target_, errno);
  if (exists && IsDirectory(st)) return Fail(target_, EISDIR);
  if (exists && !IsRegular(st)) return Fail(target_, kNotRegular);
#ifdef _WIN32
  if (exists && _waccess(Wide(target_).c_str(), 2) != 0) return Fail(target_, errno);
#else
  if (exists && ::access(target_.c_str(), W_OK) != 0) return Fail(target_, errno);
#endif

  fs::path folder = path.parent_path();
  std::string name = Utf8Of(path.filename());
  if (name.empty()) return Fail(target_, EISDIR);
  RemoveStaleWorkingFiles(target_);
  int open_code = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = folder / PathOf(TempName(name));
    temp_ = Utf8Of(temp);
#ifdef _WIN32
    // Opened without sharing its deletion: no other writer's clean-up removes it while open.
    fd_ = _wopen(Wide(temp_).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
    if (fd_ < 0) {
      open_code = errno;
      if (open_code != EEXIST) break;
      continue;
    }
#ifndef _WIN32
    // Held locked as long as it is open, so that another writer's clean-up leaves it alone; one
    // that took it first (and removes it) makes us pick another name.
    StatBuf mine{}, there{};
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 || StatFd(fd_, &mine) != 0 ||
        ::lstat(temp_.c_str(), &there) != 0 || mine.st_ino != there.st_ino ||
        mine.st_dev != there.st_dev) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
#endif
    break;
  }
  if (fd_ < 0) {
    temp_.clear();
    // The folder is what could not be written.
    return Fail(folder.empty() ? target_ : Utf8Of(folder), open_code);
  }
#ifndef _WIN32
  if (exists) {
    // Keep the replaced file's permissions (and owner, where we may).
    if (::fchmod(fd_, st.st_mode & 07777) != 0) {
      int code = errno;
      Abort();
      return Fail(target_, code);
    }
    if (::geteuid() == 0) (void)!::fchown(fd_, st.st_uid, st.st_gid);
  }
#endif
  return true;
}

bool AtomicWriter::Put(const void* data, size_t n, const uint64_t* offset) {
  const auto* in = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < n) {
#ifdef _WIN32
    (void)offset;  // the caller has sought there
    unsigned piece = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
    int put = _write(fd_, in + done, piece);
#else
    ssize_t put = offset ? ::pwrite(fd_, in + done, n - done, static_cast<off_t>(*offset + done))
                         : ::write(fd_, in + done, n - done);
#endif
    if (put < 0) {
      if (errno == EINTR) continue;
      int code = errno;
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

bool AtomicWriter::Write(const void* data, size_t n) {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
  return Put(data, n, nullptr);
}

bool AtomicWriter::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
#ifdef _WIN32
  // No positioned write in the C runtime: seek there and back.
  const __int64 position = _telli64(fd_);
  if (position < 0 || _lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) < 0) {
    int code = errno;
    Abort();
    return Fail(target_, code);
  }
  if (!Put(data, n, &offset)) return false;
  if (_lseeki64(fd_, position, SEEK_SET) < 0) {
    int code = errno;
    Abort();
    return Fail(target_, code);
  }
  return true;
#else
  return Put(data, n, &offset);
#endif
}

bool AtomicWriter::SyncData() {
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
#ifdef _WIN32
  if (_commit(fd_) != 0) {
#elif defined(__APPLE__)
  if (::fsync(fd_) != 0) {
#else
  if (::fdatasync(fd_) != 0) {
#endif
    int code = errno;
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
#ifdef _WIN32
  if (_commit(fd_) != 0) {
#else
  if (::fsync(fd_) != 0) {
#endif
    int code = errno;
    Abort();
    return Fail(target_, code);
  }
#ifdef _WIN32
  // An open file cannot be renamed here.
  int fd = fd_;
  fd_ = -1;
  if (CloseFd(fd) != 0) {
    int code = errno;
    Abort();
    return Fail(target_, code);
  }
#endif
  IoError renamed;
  if (!RenameOver(temp_, target_, &renamed)) {
    Abort();
    error_ = renamed;
    return false;
  }
#ifndef _WIN32
  // Closed only once renamed: until then its lock keeps other writers' clean-up away. What
  // was written is on the disk already, so a failed close loses nothing, but it is told.
  const int fd = fd_;
  fd_ = -1;
  if (CloseFd(fd) != 0) {
    const int code = errno;
    temp_.clear();
    return Fail(target_, code);
  }
  // The rename itself reaches the disk with its folder. A file system that cannot flush a
  // folder says EINVAL; any other failure leaves the rename's durability unknown.
  std::string folder = Utf8Of(PathOf(target_).parent_path());
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dir < 0) {
    int code = errno;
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
#endif
  temp_.clear();
  return true;
}

void AtomicWriter::Abort() {
  if (fd_ >= 0) CloseFd(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(PathOf(temp_), ec);
    temp_.clear();
  }
}

bool RenameOver(const std::string& from, const std::string& to, IoError* error) {
#ifdef _WIN32
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD code = GetLastError();
  if (error) *error = IoError{to, std::system_category().message(static_cast<int>(code)), 0};
#else
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int code = errno;
  if (error) *error = IoError{to, std::strerror(code), code};
#endif
  return false;
}

bool ReplaceFile(const std::string& target, const void* data, size_t n, IoError* error,
                 Symlinks symlinks) {
  AtomicWriter writer;
  if (writer.Open(target, symlinks) && writer.Write(data, n) && writer.Commit()) return true;
  if (error) *error = writer.error();
  return false;
}

PathKind KindOf(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(PathOf(path), ec);
  if (ec) return ec == std::errc::no_such_file_or_directory ? PathKind::kMissing : PathKind::kError;
  switch (st.type()) {
    case fs::file_type::not_found:
      return PathKind::kMissing;
    case fs::file_type::regular:
      return PathKind::kRegular;
    case fs::file_type::directory:
      return PathKind::kDirectory;
    case fs::file_type::symlink:
      return PathKind::kSymlink;
    default:
      return PathKind::kOther;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(PathOf(a), PathOf(b), ec);
  return !ec && same;
}

fs::path NativePath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::FILE* OpenStdio(const std::string& utf8, const char* mode) {
#ifdef _WIN32
  return _wfopen(NativePath(utf8).c_str(), NativePath(mode).c_str());
#else
  return std::fopen(utf8.c_str(), mode);
#endif
}

}  // namespace zelvo::io
