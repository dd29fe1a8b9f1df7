#include "editor/search/find_in_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "common/io/checked_io.h"
#include "common/text/cp1251.h"
#include "editor/search/chunk_matcher.h"

const TLDSfunc SearchEngine;

namespace {

// A file opened for reading for the length of one search; closed on every path.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& name) {
#ifdef _WIN32
    file_ = zelvo::io::OpenStdio(name, "rb");
    if (!file_) error_ = errno;
#else
    // The caller saw a regular file; should a FIFO have taken its place since, opening and
    // reading it fail at once instead of waiting for a writer.
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = errno;
    } else {
      ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
#endif
  }
  ~ReadOnlyFile() {
#ifdef _WIN32
    if (file_) std::fclose(file_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  int error() const { return error_; }

  // One read call of up to `size` bytes at `offset`; the byte count, or -1.
  ptrdiff_t ReadAt(int64_t offset, uint8_t* buffer, size_t size) {
#ifdef _WIN32
    if (_fseeki64(file_, offset, SEEK_SET) != 0) return -1;
    const size_t got = std::fread(buffer, 1, size, file_);
    return std::ferror(file_) ? -1 : static_cast<ptrdiff_t>(got);
#else
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, size, offset);
      if (got >= 0 || errno != EINTR) return got;
    }
#endif
  }

 private:
#ifdef _WIN32
  FILE* file_ = nullptr;
#else
  int fd_ = -1;
#endif
  int error_ = 0;
};

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Room in front of each block for the bytes carried over from the one before (at most
// kMaxPatternBytes - 1); a whole page, so that blocks are read into page-aligned memory.
constexpr size_t kCarryRoom = 4096;

// The one buffer of a search, page-aligned; empty when the memory cannot be had.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(size_t size)
      : bytes_(static_cast<uint8_t*>(
            ::operator new[](size, std::align_val_t{kCarryRoom}, std::nothrow))) {}
  ~AlignedBuffer() {
    if (bytes_) ::operator delete[](bytes_, std::align_val_t{kCarryRoom});
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  explicit operator bool() const { return bytes_ != nullptr; }
  uint8_t* get() const { return bytes_; }

 private:
  uint8_t* bytes_;
};

// The progress calls of the search as it was first written: it read chunks of kSearchChunkSize
// bytes from the start offset, each after the first beginning pattern-length bytes before the end
// of the one before, and called back after every kChunksPerProgress-th chunk with the position
// just after it, before looking into that chunk. Callers see those calls whatever the blocks.
class ChunkCadence {
 public:
  ChunkCadence(int64_t start, int64_t size, int64_t pattern_length, const TSearchProgress& progress)
      : start_(start),
        size_(size),
        stride_(static_cast<int64_t>(kSearchChunkSize) - pattern_length),
        progress_(progress) {}

  // The search knows there is no match ending at or before `searched`: calls back for the chunks
  // that end there or before. False when the callback stopped the search.
  bool ReportBefore(int64_t searched) {
    return ReportThrough(searched >= size_ ? Reaching(size_) : Reaching(searched + 1) - 1);
  }
  // The first match ends at `match_end`: calls back up to the chunk that would have held it.
  bool ReportMatch(int64_t match_end) { return ReportThrough(Reaching(match_end)); }

 private:
  // The number (from 1) of the first chunk that reaches `end`.
  int64_t Reaching(int64_t end) const {
    const int64_t first_end = start_ + static_cast<int64_t>(kSearchChunkSize);
    return end <= first_end ? 1 : 1 + (end - first_end + stride_ - 1) / stride_;
  }
  int64_t End(int64_t chunk) const {
    return std::min(start_ + static_cast<int64_t>(kSearchChunkSize) + (chunk - 1) * stride_, size_);
  }
  bool ReportThrough(int64_t last_chunk) {
    for (; next_ <= last_chunk; next_ += kChunksPerProgress) {
      if (progress_ && !progress_(size_, End(next_))) return false;
    }
    return true;
  }

  const int64_t start_;
  const int64_t size_;
  const int64_t stride_;
  const TSearchProgress& progress_;
  int64_t next_ = kChunksPerProgress;
};

}  // namespace

int32_t TLDSfunc::FileSizeByName(const std::string& file_name) const {
  if (file_name.empty()) return 0;
#ifdef _WIN32
  struct _stat64 st;
  if (_wstat64(zelvo::io::NativePath(file_name).c_str(), &st) != 0 ||
      (st.st_mode & _S_IFMT) != _S_IFREG) {
    return 0;
  }
#else
  struct stat st;
  if (::stat(file_name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
#endif
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(st.st_size);
}

std::string TLDSfunc::KeepHexDigits(std::string_view text) const {
  std::string digits;
  for (char c : text) {
    if (HexDigitValue(c) >= 0) digits.push_back(c);
  }
  return digits;
}

int32_t TLDSfunc::FindInFile(const std::string& file_name, std::string_view pattern,
                             uint32_t start_offset, uint8_t mode, const TSearchProgress& progress,
                             std::string* io_error) const {
  return search_detail::FindInFileByBlocks(file_name, pattern, start_offset, mode, progress,
                                           io_error, kSearchBlockSize);
}

namespace search_detail {

int32_t FindInFileByBlocks(const std::string& file_name, std::string_view pattern,
                           uint32_t start_offset, uint8_t mode, const TSearchProgress& progress,
                           std::string* io_error, size_t block_size) {
  if (file_name.empty() || mode < kSearchHex || mode > kSearchTextNoCase) return -1;
  const int64_t size = SearchEngine.FileSizeByName(file_name);
  if (size == 0) return -1;  // missing, not a regular file, or empty

  std::array<uint8_t, kMaxPatternBytes> upper;
  std::array<uint8_t, kMaxPatternBytes> lower;
  size_t length = 0;
  bool fold = false;
  if (mode == kSearchHex) {
    const std::string digits = SearchEngine.KeepHexDigits(pattern);
    length = digits.size() / 2;  // an odd last digit is dropped
    if (length == 0 || length > kMaxPatternBytes) return -1;
    for (size_t k = 0; k < length; ++k) {
      upper[k] = static_cast<uint8_t>(HexDigitValue(digits[2 * k]) * 16 +
                                      HexDigitValue(digits[2 * k + 1]));
    }
    lower = upper;
  } else {
    length = pattern.size();
    if (length == 0 || length > kMaxPatternBytes) return -1;
    for (size_t k = 0; k < length; ++k) {
      const auto c = static_cast<unsigned char>(pattern[k]);
      if (mode == kSearchText) {
        upper[k] = lower[k] = c;
      } else {
        upper[k] = text::UpperCp1251(c);
        lower[k] = text::LowerCp1251(c);
        fold = fold || upper[k] != lower[k];
      }
    }
  }

  ReadOnlyFile file(file_name);
  if (file.error() != 0) {
    if (io_error) {
      *io_error = "Cannot open file \"" + file_name +
                  "\": " + std::generic_category().message(file.error());
    }
    return -1;
  }
  const int64_t start = start_offset;
  if (start >= size) return -1;

  block_size = std::max<size_t>(block_size, 1);
  const AlignedBuffer buffer(kCarryRoom + block_size);
  if (!buffer) {
    if (io_error) {
      *io_error =
          "Cannot read file \"" + file_name + "\": " + std::generic_category().message(ENOMEM);
    }
    return -1;
  }
  // Blocks land at data; the last length - 1 bytes of what was searched wait in front of it, so
  // that a match across a block border is seen whole.
  uint8_t* const data = buffer.get() + kCarryRoom;
  size_t carry = 0;
  const PreparedPattern prepared{upper.data(), lower.data(), length, fold};
  const MatcherKind matcher = BestMatcher();
  const auto pattern_length = static_cast<int64_t>(length);
  ChunkCadence cadence(start, size, pattern_length, progress);
  const auto block = static_cast<int64_t>(block_size);
  for (int64_t offset = start; offset < size;) {
    const int64_t block_end = std::min((offset / block + 1) * block, size);
    const auto want = static_cast<size_t>(block_end - offset);
    size_t got = 0;
    int read_error = 0;
    while (got < want) {
      const ptrdiff_t n = file.ReadAt(offset + static_cast<int64_t>(got), data + got, want - got);
      if (n < 0) read_error = errno != 0 ? errno : EIO;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    const size_t searched = carry + got;
    const ptrdiff_t at = FindInChunk(matcher, data - carry, searched, prepared);
    if (at >= 0) {
      const int64_t found = offset - static_cast<int64_t>(carry) + at;
      return cadence.ReportMatch(found + pattern_length) ? static_cast<int32_t>(found) : -1;
    }
    offset += static_cast<int64_t>(got);
    if (!cadence.ReportBefore(offset)) return -1;
    if (read_error != 0) {
      if (io_error) {
        *io_error = "Cannot read file \"" + file_name +
                    "\": " + std::generic_category().message(read_error);
      }
      return -1;
    }
    // The file shrank under us: stop at what was read.
    if (got < want) return -1;
    const size_t keep = std::min(searched, length - 1);
    std::memmove(data - keep, data + got - keep, keep);
    carry = keep;
  }
  return -1;
}

}  // namespace search_detail
