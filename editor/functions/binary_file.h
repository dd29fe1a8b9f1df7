// A firmware image or scratch file opened for one action: positioned byte reads and writes with
// errors that name the file and the system's reason. Images are patched in place, so the
// read-write mode never creates, truncates or extends a file by itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zelvo {

class BinaryFile {
 public:
  enum class Mode {
    kRead,                // existing file, reading only
    kReadWriteExclusive,  // existing file, reading and writing, no other opener (lock)
    kCreate,              // new empty file (an existing one is replaced), reading and writing
  };

  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // False with error() set when the file cannot be opened in this mode (missing, read-only,
  // held by another program, a folder).
  bool Open(const std::string& path, Mode mode);
  void Close();
  bool is_open() const { return file_ != nullptr; }

  // Current size in bytes.
  int64_t Size() const;
  // The byte at `pos`, or nullopt past the end (error() then says so).
  std::optional<uint8_t> ReadByte(int64_t pos);
  // Writes one byte at `pos`; false with error() set on failure.
  bool WriteByte(int64_t pos, uint8_t value);
  // Pushes written bytes to the system; false with error() set when that fails.
  bool Flush();

  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  bool Fail(const std::string& what);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
};

// Size of the file at `path`, or -1 when it does not exist or is not a regular file.
int64_t FileSizeOf(const std::string& path);

}  // namespace zelvo
