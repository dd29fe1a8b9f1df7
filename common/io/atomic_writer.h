// Every file we replace is written new beside its target, flushed to the disk and renamed over
// it, so a full disk or a kill leaves the old file or the new one, never a mix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/io/io_error.h"
#include "common/io/link_policy.h"

namespace zelvo::io {

// Removes the regular file at `path` unless a live writer holds it (its lock, or on Windows
// its open handle); true when it was removed.
bool RemoveUnlockedFile(const std::string& path);
// True when `file_name` is a working file that a replace of `target_name` writes beside it:
// "." + target_name + ".new-" and sixteen hexadecimal digits.
bool IsWorkingFileOf(std::string_view file_name, std::string_view target_name);
// Removes the working files that killed replaces of `target` left beside it, those no live
// writer holds; how many went. AtomicWriter::Open does this before it starts.
int RemoveStaleWorkingFiles(const std::string& target);
// A write past the process's file size limit (ulimit -f) then fails with "File too large" and
// is reported as any failed write, instead of a signal ending the program without a word.
void IgnoreFileSizeSignal();

// Writes a new file beside `target` and renames it over the target on Commit(). Its working
// file is held locked while open; the ones of a killed writer are removed by the next Open. A
// replaced file keeps its permission bits; a new one gets the usual ones (umask). Without Commit()
// the new file is removed and the target is untouched.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;

  bool Open(const std::string& target, Symlinks symlinks = Symlinks::kRefuse);
  bool Write(const void* data, size_t n);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Writes at `offset`, leaving the position of Write() where it was; a gap before `offset`
  // reads as zeros. A file built out of order (its tail known before its head) uses only this.
  bool WriteAt(uint64_t offset, const void* data, size_t n);
  // Puts what was written so far on the disk and waits for it. A long file written in pieces
  // beside slow work (a transfer) pays for its flush there, and Commit() only for the rest.
  bool SyncData();
  // Starts putting what was written so far on the disk without waiting for it: a long file
  // written in pieces overlaps its flush with the work that makes the pieces, and Commit()
  // then waits only for the rest. A hint; where the system has no such call it does nothing.
  void StartFlush();
  // Flushes and closes the new file and renames it over the target.
  bool Commit();
  // Removes the new file; the target stays as it was.
  void Abort();

  bool is_open() const { return fd_ >= 0; }
  uint64_t written() const { return written_; }
  const IoError& error() const { return error_; }
  // The file that is replaced (the link's final target when written through).
  const std::string& target() const { return target_; }

 private:
  bool Fail(const std::string& path, int code);
  bool Fail(const std::string& path, const std::string& reason);
  // Writes all `n` bytes at `offset`, or at the position when it is null.
  bool Put(const void* data, size_t n, const uint64_t* offset);

  int fd_ = -1;
  std::string target_;
  std::string temp_;
  uint64_t written_ = 0;
  IoError error_;
};

// The whole of `bytes` as the new content of `target`, all or nothing.
bool ReplaceFile(const std::string& target, const void* data, size_t n, IoError* error,
                 Symlinks symlinks = Symlinks::kRefuse);
inline bool ReplaceFile(const std::string& target, std::string_view bytes, IoError* error,
                        Symlinks symlinks = Symlinks::kRefuse) {
  return ReplaceFile(target, bytes.data(), bytes.size(), error, symlinks);
}

// Renames `from` to `to`, replacing a file that stands there (on Windows the move is written
// through to the disk, and the running program's file may be renamed this way). False with the
// system's reason, naming `to`.
bool RenameOver(const std::string& from, const std::string& to, IoError* error);

}  // namespace zelvo::io
