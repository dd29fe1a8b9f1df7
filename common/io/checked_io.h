// Checked file access shared by both programs: inputs are regular files read whole or in pieces
// with every error named, and every file we replace is written new beside its target, flushed
// to the disk and renamed over it, so a full disk or a kill leaves the old file or the new one,
// never a mix. Paths are UTF-8; on Windows they are opened through the wide-character API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::io {

// What went wrong, for a message that names the file: `path` and the system's `reason`.
struct IoError {
  std::string path;
  std::string reason;
  // The system's error number where there is one (ENOENT for a missing file), else 0.
  int code = 0;

  // "PATH: REASON"
  std::string Text() const;
  bool NotFound() const;
};

// No bound on the size of a whole-file read beyond what a buffer can hold.
inline constexpr uint64_t kNoSizeLimit = UINT64_MAX;

// A regular file opened for reading only. A FIFO, a device or a folder is refused at once
// (opening never blocks), so a read cannot hang or run forever.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

  bool Open(const std::string& path);
  void Close();
  bool is_open() const { return fd_ >= 0; }

  // The size the file had when it was opened.
  uint64_t size() const { return size_; }
  // Reads up to `n` bytes at the current position; fewer only at the end of the file.
  // nullopt with error() set when the system fails.
  std::optional<size_t> Read(void* buffer, size_t n);
  // The same at `offset`, leaving the current position alone.
  std::optional<size_t> ReadAt(void* buffer, size_t n, uint64_t offset);
  bool Seek(uint64_t offset);

  // Takes this program's writer lock on the open file without waiting; false with error() set
  // when another writer holds it. Readers are not stopped. Released by Close().
  bool TryLock();
  // True when `path` still names the open file: no one has renamed another file over it since
  // it was opened.
  bool IsFileAt(const std::string& path) const;

  const IoError& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool Fail(int code);

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::string path_;
  IoError error_;
};

// "67108864 bytes (64 MiB)": a count of bytes, with its whole binary unit when it has one.
std::string ByteCount(uint64_t bytes);
// Why a file of `size` bytes is refused under a bound of `max_size`: "SIZE bytes (..), larger
// than MAX bytes (..), the most it may hold".
std::string TooLargeReason(uint64_t size, uint64_t max_size);

// The whole of a regular file, refused at once (unread) when it holds more than `max_size`
// bytes; the reason names its size and the bound.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t max_size,
                                                  IoError* error);
std::optional<std::string> ReadWholeFileText(const std::string& path, uint64_t max_size,
                                             IoError* error);

// What a replace does when the target is a symbolic link.
enum class Symlinks {
  kRefuse,        // outputs in a folder we were given: never written through a link
  kWriteThrough,  // a file the user named: the link stays, its final target is replaced
  kWithinFolder,  // written through only when the final target lies in the link's own folder
                  // (or below it); a link leading out of it is refused
};

// The file a replace of `target` writes: `target` itself, or the final target of the link it
// names where `symlinks` allows that. nullopt with the reason when the replace would be refused
// for its link.
std::optional<std::string> ReplaceTarget(const std::string& target, Symlinks symlinks,
                                         IoError* error);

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

// Kinds of what stands at a path, without following a final symbolic link.
enum class PathKind { kMissing, kRegular, kDirectory, kSymlink, kOther, kError };
PathKind KindOf(const std::string& path);

// True when `a` and `b` name one file (same path, a link to it or a hard link).
bool SameFile(const std::string& a, const std::string& b);

// Our UTF-8 paths at the edge to the system's file API. On Windows a std::string path given to
// fopen, std::fstream or std::filesystem is read in the ANSI code page, so a name outside it
// (Cyrillic on a Western system, any UTF-8 name) would not open: these pass the wide name.
std::filesystem::path NativePath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);
// std::fopen of a UTF-8 path.
std::FILE* OpenStdio(const std::string& utf8, const char* mode);

}  // namespace zelvo::io
