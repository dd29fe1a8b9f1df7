#include "editor/search/find_in_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/text/cp1251.h"
#include "editor/search/chunk_matcher.h"

const TLDSfunc SearchEngine;

namespace {

// A file opened for reading for the length of one search; closed on every path.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& name) {
#ifdef _WIN32
    file_ = std::fopen(name.c_str(), "rb");
    if (!file_) error_ = errno;
#else
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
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

}  // namespace

int32_t TLDSfunc::FileSizeByName(const std::string& file_name) const {
  if (file_name.empty()) return 0;
#ifdef _WIN32
  struct _stat64 st;
  if (_stat64(file_name.c_str(), &st) != 0 || (st.st_mode & _S_IFREG) == 0) return 0;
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
  if (file_name.empty() || mode < kSearchHex || mode > kSearchTextNoCase) return -1;
  const int64_t size = FileSizeByName(file_name);
  if (size == 0) return -1;  // missing, not a regular file, or empty

  std::array<uint8_t, kMaxPatternBytes> upper;
  std::array<uint8_t, kMaxPatternBytes> lower;
  size_t length = 0;
  bool fold = false;
  if (mode == kSearchHex) {
    const std::string digits = KeepHexDigits(pattern);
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

  const search_detail::PreparedPattern prepared{upper.data(), lower.data(), length, fold};
  const search_detail::MatcherKind matcher = search_detail::BestMatcher();
  alignas(64) std::array<uint8_t, kSearchChunkSize> buffer;
  int64_t position = start_offset;
  int64_t chunk_start = start_offset;
  int chunk_counter = 0;
  const auto pattern_length = static_cast<int64_t>(length);
  while (position < size) {
    // Consecutive chunks overlap by the pattern length, so a match that spans a chunk border is
    // seen whole in the next chunk.
    if (position - pattern_length > chunk_start) position -= pattern_length;
    const auto chunk_length =
        static_cast<size_t>(std::min<int64_t>(kSearchChunkSize, size - position));
    chunk_start = position;
    const ptrdiff_t got = file.ReadAt(position, buffer.data(), chunk_length);
    if (got <= 0) {
      // The file shrank or failed under us: stop at what was read.
      if (got < 0 && io_error) {
        *io_error =
            "Cannot read file \"" + file_name + "\": " + std::generic_category().message(errno);
      }
      return -1;
    }
    position += got;
    if (++chunk_counter >= kChunksPerProgress) {
      chunk_counter = 0;
      if (progress && !progress(size, position)) return -1;
    }
    const ptrdiff_t at =
        search_detail::FindInChunk(matcher, buffer.data(), static_cast<size_t>(got), prepared);
    if (at >= 0) return static_cast<int32_t>(chunk_start + at);
  }
  return -1;
}
