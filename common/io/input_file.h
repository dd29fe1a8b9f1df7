// Inputs: regular files read whole or in pieces, with every error named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/io/io_error.h"

namespace zelvo::io {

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
  bool FailNotRegular();
  // The system's part of Open(): the descriptor of path_ without blocking, and it made
  // blocking again once it is known to be a regular file.
  bool OpenDescriptor();
  bool MakeBlocking();

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  std::string path_;
  IoError error_;
};

// The whole of a regular file, refused at once (unread) when it holds more than `max_size`
// bytes; the reason names its size and the bound.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t max_size,
                                                  IoError* error);
std::optional<std::string> ReadWholeFileText(const std::string& path, uint64_t max_size,
                                             IoError* error);

}  // namespace zelvo::io
