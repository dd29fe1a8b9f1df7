/*
 * Replaces a file by writing a new working file beside it and renaming that over it. Open resolves
 * and checks the target, removes working files left by killed writers, creates a uniquely named
 * working file and, for an existing target, copies its attributes onto it. Write passes bytes to
 * Put, and Abort closes and deletes the working file, which the destructor also does when there
 * was no commit. ReplaceFile runs Open, Write and Commit in that order, stops at the first that
 * fails and copies that error out.
 */
#include "common/io/atomic_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/io/native_path.h"
#include "common/io/system_file.h"

namespace zelvo::io {
namespace fs = std::filesystem;

namespace {

// A name for the new file beside the target that no other writer picks.
std::string TempName(const std::string& name) {
  // The counter is shared by every thread of the process. The seed is drawn once per process from
  // two random_device values, so names also differ between processes.
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  uint64_t n = seed + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  char hex[17];
  // "%016llx" always gives exactly sixteen lower-case hex digits, the form IsWorkingFileOf
  // matches. `hex` holds those digits and the terminating nul.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(n));
  return "." + name + ".new-" + hex;
}

}  // namespace

bool IsWorkingFileOf(std::string_view file_name, std::string_view target_name) {
  // "." NAME ".new-" and the sixteen hexadecimal digits of TempName.
  constexpr std::string_view kMark = ".new-";
  // For target "a.ini", head is 1 + 5 + 5 = 11, so only a 27-character name ".a.ini.new-" plus
  // sixteen digits matches. Upper-case digits do not match.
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
  const fs::path path = NativePath(target);
  const std::string name = Utf8Path(path.filename());
  // A bare file name means the current folder. The scan stops at the first iteration error, and a
  // file a live writer holds is not removed and not counted.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = Utf8Path(it->path().filename());
    if (IsWorkingFileOf(entry, name) && RemoveUnlockedFile(Utf8Path(it->path()))) ++removed;
  }
  return removed;
}

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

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
  // Open may be called again on the same writer: an unfinished working file from before is
  // discarded and all state is reset.
  Abort();
  error_ = {};
  written_ = 0;
  target_ = target;
  auto resolved = ReplaceTarget(target, symlinks, &error_);
  if (!resolved) return false;
  target_ = *resolved;
  const fs::path path = NativePath(target_);

  sys::FileStat st;
  const int stat_code = sys::StatPath(target_, &st);
  const bool exists = stat_code == 0;
  // ENOENT only means the target will be new; any other stat failure ends the open.
  if (!exists && stat_code != ENOENT) return Fail(target_, stat_code);
  if (exists && st.directory) return Fail(target_, EISDIR);
  if (exists && !st.regular) return Fail(target_, "not a regular file");
  if (exists) {
    if (const int code = sys::CheckWritable(target_); code != 0) return Fail(target_, code);
  }

  const fs::path folder = path.parent_path();
  const std::string name = Utf8Path(path.filename());
  // An empty file name, as for a path ending in a separator, is treated as a folder.
  if (name.empty()) return Fail(target_, EISDIR);
  RemoveStaleWorkingFiles(target_);
  int open_code = EEXIST;
  // A new random name is tried only when the last one already existed, up to 100 times; any other
  // failure ends the loop at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = Utf8Path(folder / NativePath(TempName(name)));
    fd_ = sys::CreateWorkingFile(temp_, &open_code);
    if (fd_ >= 0 || open_code != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    // The folder is what could not be written.
    return Fail(folder.empty() ? target_ : Utf8Path(folder), open_code);
  }
  if (exists) {
    // Keep the replaced file's permissions (and owner, where we may).
    if (const int code = sys::KeepAttributes(fd_, st); code != 0) {
      // If the attributes cannot be copied, the working file is deleted before the failure is
      // reported.
      Abort();
      return Fail(target_, code);
    }
  }
  return true;
}

bool AtomicWriter::Write(const void* data, size_t n) {
  // Writing without an open file keeps the error of a failed Open, and reports EBADF only when
  // there was none.
  if (fd_ < 0) return error_.reason.empty() ? Fail(target_, EBADF) : false;
  return Put(data, n, nullptr);
}

void AtomicWriter::Abort() {
  // Abort can be called any number of times: fd_ and temp_ are cleared, so a second call does
  // nothing.
  if (fd_ >= 0) sys::CloseFd(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(NativePath(temp_), ec);
    temp_.clear();
  }
}

bool ReplaceFile(const std::string& target, const void* data, size_t n, IoError* error,
                 Symlinks symlinks) {
  AtomicWriter writer;
  if (writer.Open(target, symlinks) && writer.Write(data, n) && writer.Commit()) return true;
  if (error) *error = writer.error();
  return false;
}

}  // namespace zelvo::io
