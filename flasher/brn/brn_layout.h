// The two file layouts of the camera's firmware, in one place. All numbers big-endian.
//
// Resource entry, 10 bytes: id (2), offset (4; absolute file offset in a BRN file, unused in a
// raw dump), size (4).
//
// Raw dump, as the camera hands it out:
//   0        4         L, length of the main image
//   4        L         main image
//   then     8         section 1 head: A1 entries, B1 = 10 * A1 + D1
//   then     10 * A1   entry table
//   then     D1        resource data
//   then     2         two bytes the converter skips
//   then     B2 + 10   section 2, laid out like section 1
// and ends there. A dump of exactly L + 4 bytes is the image alone.
//
// BRN file:
//   0        12        "CORVANE Q960"
//   12       4         zero
//   16       16        A1, A2, D1, D2
//   32       10 * N    entries, N = A1 + A2 + 1: section 1, section 2, then the image
//   32+10N   2         table end marker 24 6D
//   34+10N   D1, D2, L section data and the image, each entry where the one before ends
//   end-2    2         file end marker 7F 7E
//
// Sizes read from a file are checked against the file before anything is allocated or copied.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/io/checked_io.h"

namespace ostrel {

inline constexpr std::string_view kBrnMagic = "CORVANE Q960";
inline constexpr uint64_t kBrnHeaderSize = 32;
inline constexpr uint64_t kEntrySize = 10;
inline constexpr uint64_t kRawSectionHeadSize = 8;
inline constexpr uint64_t kRawSectionTrailerSize = 2;
inline constexpr std::array<uint8_t, 2> kTableEndMarker = {0x24, 0x6D};
inline constexpr std::array<uint8_t, 2> kFileEndMarker = {0x7F, 0x7E};

inline uint16_t LoadBe16(std::span<const uint8_t, 2> p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t LoadBe32(std::span<const uint8_t, 4> p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline void StoreBe16(std::span<uint8_t, 2> p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBe32(std::span<uint8_t, 4> p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

struct ResourceEntry {
  uint16_t id = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};
ResourceEntry DecodeEntry(std::span<const uint8_t, kEntrySize> bytes);
std::array<uint8_t, kEntrySize> EncodeEntry(const ResourceEntry& entry);

struct BrnHeader {
  uint32_t a1 = 0;  // section 1 entries
  uint32_t a2 = 0;  // section 2 entries
  uint32_t d1 = 0;  // section 1 data bytes
  uint32_t d2 = 0;  // section 2 data bytes
};
std::array<uint8_t, kBrnHeaderSize> EncodeBrnHeader(const BrnHeader& header);
// The counts of a header whose text up to its first zero byte is the magic; else nullopt.
std::optional<BrnHeader> DecodeBrnHeader(std::span<const uint8_t, kBrnHeaderSize> bytes);

// Random-access reading of a file or a block of memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly `n` bytes at `offset`; false when they are not all there or reading fails.
  virtual bool ReadAt(uint64_t offset, void* out, size_t n) = 0;

 protected:
  bool InRange(uint64_t offset, size_t n) const { return n <= size() && offset <= size() - n; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* out, size_t n) override;

 private:
  std::string_view bytes_;
};

class FileSource final : public ByteSource {
 public:
  // Nullptr when the file cannot be opened or is no regular file (a FIFO, device or folder is
  // refused at once); `error` gets the reason.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::string* error = nullptr);
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* out, size_t n) override;

 private:
  zelvo::io::InputFile in_;
  uint64_t size_ = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* data, size_t n) = 0;
  // Passes over `n` bytes that are already in place; false where a sink cannot.
  virtual bool Skip(uint64_t /*n*/) { return false; }
  bool Write(std::span<const uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
};

class StringSink final : public ByteSink {
 public:
  bool Write(const void* data, size_t n) override;
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// A file written new beside `path` and renamed over it by Close(): until then, and when any
// write fails, the old file stays whole. A link at `path` is refused, so an output never lands
// outside the folder it was given.
class FileSink final : public ByteSink {
 public:
  // Nullptr when the new file cannot be created or `path` is a link; `error` gets the reason.
  static std::unique_ptr<FileSink> Create(const std::string& path, std::string* error = nullptr);
  bool Write(const void* data, size_t n) override;
  // Flushes, closes and puts the file in place; false when any write failed (the old file then
  // stays). Destroyed without it, the new file is removed.
  bool Close();
  // Why a write or the close failed, naming the file.
  std::string error() const { return out_.error().Text(); }

 private:
  static constexpr uint64_t kFlushEvery = uint64_t{1} << 20;
  zelvo::io::AtomicWriter out_;
  uint64_t unflushed_ = 0;
  bool ok_ = true;
};

// Copies `n` bytes from `offset` through `buffer` (which must not be empty); false on a short
// read or a failed write.
bool CopyRange(ByteSource& source, uint64_t offset, uint64_t n, ByteSink& sink,
               std::vector<uint8_t>& buffer);

// Reads `count` entries from `offset`, a buffer at a time.
class EntryReader {
 public:
  EntryReader(ByteSource& source, uint64_t offset, uint64_t count);
  // The next entry; nullopt after the last one or when reading fails (see failed()).
  std::optional<ResourceEntry> Next();
  bool failed() const { return failed_; }

 private:
  ByteSource& source_;
  uint64_t offset_;
  uint64_t remaining_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

struct RawSection {
  uint64_t table_offset = 0;  // first entry
  uint32_t count = 0;         // A
  uint64_t data_offset = 0;
  uint32_t data_size = 0;  // D
  // The resources' own bytes: D, or less where the camera padded them. Each resource starts on a
  // multiple of `alignment` from data_offset, in table order; the bytes between are padding.
  uint32_t resource_bytes = 0;
  uint32_t alignment = 1;
  bool packed() const { return resource_bytes == data_size; }
};

struct RawLayout {
  uint32_t image_size = 0;  // L; the image starts at offset 4
  bool has_sections = false;
  std::array<RawSection, 2> sections{};
};

// Checks a raw dump: image and sections tile the file exactly, each section's entries fit into
// its data, and the BRN file made from it keeps its offsets within 32 bits. nullopt with a short
// reason otherwise. Entries that do not fill their data exactly were padded: the smallest
// power-of-two alignment (up to kMostRawAlignment) whose layout ends where the data ends, or
// its end padded to that alignment, places them; failing that they lie packed at the start.
inline constexpr uint32_t kMostRawAlignment = 4096;
std::optional<RawLayout> LocateRawDump(ByteSource& raw, std::string* reason);
// Where the image lies in the BRN file made from a dump of that layout.
uint64_t BrnImageOffset(const RawLayout& layout);

struct BrnLayout {
  BrnHeader header;
  uint64_t entry_count = 0;  // N
  uint64_t file_size = 0;
  uint64_t table_end() const { return kBrnHeaderSize + kEntrySize * entry_count; }
  uint64_t data_offset() const { return table_end() + kTableEndMarker.size(); }
};

// The export takes only BRN files whose image holds more than 8 bytes.
inline constexpr uint64_t kExportLeastImageSize = 9;

// A BRN file with a readable header holding the magic, room for its table, both markers'
// places, D1 + D2 data bytes and at least `least_image_size` image bytes, and the file end
// marker. The table end marker is checked apart.
std::optional<BrnLayout> LocateBrn(ByteSource& brn, uint64_t least_image_size, std::string* reason);
bool HasTableEndMarker(ByteSource& brn, const BrnLayout& layout);

}  // namespace ostrel
