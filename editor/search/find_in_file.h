// The firmware file search: the first offset at which a byte pattern occurs in a file, read in
// large blocks into one buffer so that images of any size are searched in constant memory, with a
// progress callback that lets the window stay responsive and stop a long scan. The callback keeps
// the cadence of the 8 KiB chunks the search was first written with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Values of the search mode byte; any other value makes a search invalid.
enum SearchMode : uint8_t {
  kSearchHex = 1,         // pattern text is pairs of hex digits, bytes compare equal
  kSearchText = 2,        // pattern text's own (Windows-1251) bytes, compare equal
  kSearchTextNoCase = 3,  // pattern text's own bytes, either letter case matches
};

// Progress callback: (file size, read position just after the current chunk). Returns false to
// stop the search.
using TSearchProgress = std::function<bool(int64_t size, int64_t position)>;

// Progress is reported as if the file were read in chunks of this size, each overlapping the
// one before by the pattern length: position = the end of such a chunk.
inline constexpr size_t kSearchChunkSize = 8192;
inline constexpr size_t kMaxPatternBytes = 1000;
// The callback runs on every 101st chunk so that event processing does not dominate the scan.
inline constexpr int kChunksPerProgress = 101;
// Bytes read at a time. Reads after the first start at multiples of it. Large blocks keep the
// count of system calls and page-cache lookups low where each costs much (virtual machines);
// 256 KiB still fits the processor's second-level cache.
inline constexpr size_t kSearchBlockSize = 256 * 1024;

class TLDSfunc {
 public:
  // Size of the file in bytes; 0 when no regular file of that name exists. Files of 2 GiB and
  // more report the largest 32-bit value.
  int32_t FileSizeByName(const std::string& file_name) const;

  // The characters 0-9, A-F, a-f of `text` in their order and case; everything else is dropped.
  std::string KeepHexDigits(std::string_view text) const;

  // Offset of the first match of `pattern` at or after `start_offset` that ends inside the file,
  // or -1 when there is none, when `progress` stopped the search, or when the arguments are
  // invalid (empty name, bad mode, missing or empty file, empty pattern, more than 1000 pattern
  // bytes). `pattern` is the text as typed, in Windows-1251. A file that exists but cannot be
  // opened or read also gives -1, with the file and the reason in `io_error` (left untouched
  // otherwise), so that the window can show its error box.
  int32_t FindInFile(const std::string& file_name, std::string_view pattern, uint32_t start_offset,
                     uint8_t mode, const TSearchProgress& progress,
                     std::string* io_error = nullptr) const;
};

// The one search engine every caller uses.
extern const TLDSfunc SearchEngine;

namespace search_detail {

// TLDSfunc::FindInFile reading blocks of `block_size` bytes (1 or more) instead of
// kSearchBlockSize: the results and progress calls are the same for every block size.
int32_t FindInFileByBlocks(const std::string& file_name, std::string_view pattern,
                           uint32_t start_offset, uint8_t mode, const TSearchProgress& progress,
                           std::string* io_error, size_t block_size);

}  // namespace search_detail
