/*
 * Turns the two firmware layouts into checked numbers and moves their bytes. Entries and the BRN
 * header are packed and unpacked big-endian. ByteSource implementations read an exact range only
 * after InRange confirms it, and ByteSink implementations collect output in memory or in a file
 * committed by Close. CopyRange and EntryReader stream through those interfaces a buffer at a
 * time, so a table or data block is never loaded whole. LocateRawDump walks a dump's length field
 * and two section heads, then rereads each table to total and place its resources; LocateBrn
 * checks a BRN file's header, its least length and its end marker.
 */
#include "flasher/brn/brn_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ostrel {
namespace {

// Entries fetched per read while walking a table: about 64 KiB.
constexpr uint64_t kEntriesPerRead = 6553;

// Views four bytes at p as a fixed-size span so LoadBe32 can read a word from a plain array; the
// caller must have four bytes there.
std::span<const uint8_t, 4> At4(const uint8_t* p) { return std::span<const uint8_t, 4>(p, 4); }

// A null pointer means the caller wants only the verdict, not the reason.
void SetReason(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
}

}  // namespace

// Id at 0, offset at 2, size at 6; e.g. 00 05 00 00 01 00 00 00 00 20 decodes to id 5, offset 256,
// size 32.
ResourceEntry DecodeEntry(std::span<const uint8_t, kEntrySize> bytes) {
  return ResourceEntry{LoadBe16(bytes.subspan<0, 2>()), LoadBe32(bytes.subspan<2, 4>()),
                       LoadBe32(bytes.subspan<6, 4>())};
}

std::array<uint8_t, kEntrySize> EncodeEntry(const ResourceEntry& entry) {
  std::array<uint8_t, kEntrySize> bytes{};
  std::span<uint8_t, kEntrySize> out(bytes);
  StoreBe16(out.subspan<0, 2>(), entry.id);
  StoreBe32(out.subspan<2, 4>(), entry.offset);
  StoreBe32(out.subspan<6, 4>(), entry.size);
  return bytes;
}

std::array<uint8_t, kBrnHeaderSize> EncodeBrnHeader(const BrnHeader& header) {
  std::array<uint8_t, kBrnHeaderSize> bytes{};
  // The magic fills bytes 0 to 11, and bytes 12 to 15 stay zero from the value initialisation;
  // DecodeBrnHeader looks for that zero as the end of the text.
  std::copy(kBrnMagic.begin(), kBrnMagic.end(), bytes.begin());
  std::span<uint8_t, kBrnHeaderSize> out(bytes);
  StoreBe32(out.subspan<16, 4>(), header.a1);
  StoreBe32(out.subspan<20, 4>(), header.a2);
  StoreBe32(out.subspan<24, 4>(), header.d1);
  StoreBe32(out.subspan<28, 4>(), header.d2);
  return bytes;
}

std::optional<BrnHeader> DecodeBrnHeader(std::span<const uint8_t, kBrnHeaderSize> bytes) {
  // The text runs to the first zero byte, or over all 32 bytes when there is none, and must equal
  // the magic exactly, so a magic followed by a nonzero byte 12 is refused.
  auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<size_t>(zero - bytes.begin()));
  if (text != kBrnMagic) return std::nullopt;
  return BrnHeader{LoadBe32(bytes.subspan<16, 4>()), LoadBe32(bytes.subspan<20, 4>()),
                   LoadBe32(bytes.subspan<24, 4>()), LoadBe32(bytes.subspan<28, 4>())};
}

bool MemorySource::ReadAt(uint64_t offset, void* out, size_t n) {
  // InRange compares offset with size - n instead of forming offset + n, so a huge offset cannot
  // wrap into range.
  if (!InRange(offset, n)) return false;
  std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

std::unique_ptr<FileSource> FileSource::Open(const std::string& path, std::string* error) {
  auto source = std::unique_ptr<FileSource>(new FileSource());
  if (!source->in_.Open(path)) {
    SetReason(error, source->in_.error().reason);
    return nullptr;
  }
  // The size is taken once at open; later reads are bounded by it, not by the file's current
  // length.
  source->size_ = source->in_.size();
  return source;
}

bool FileSource::ReadAt(uint64_t offset, void* out, size_t n) {
  if (!InRange(offset, n)) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  size_t got = 0;
  // A read may return fewer bytes than asked, so the loop resumes at offset + got; a zero-byte
  // result stops it instead of spinning.
  while (got < n) {
    const auto r = in_.ReadAt(bytes + got, n - got, offset + got);
    if (!r || *r == 0) return false;  // an error, or the file shrank under us
    got += *r;
  }
  return true;
}

bool StringSink::Write(const void* data, size_t n) {
  bytes_.append(static_cast<const char*>(data), n);
  return true;
}

std::unique_ptr<FileSink> FileSink::Create(const std::string& path, std::string* error) {
  auto sink = std::unique_ptr<FileSink>(new FileSink());
  if (!sink->out_.Open(path, zelvo::io::Symlinks::kRefuse)) {
    SetReason(error, sink->out_.error().reason);
    return nullptr;
  }
  return sink;
}

bool FileSink::Write(const void* data, size_t n) {
  // Once a write fails, ok_ stays false and the short circuit skips later writes, so Close knows
  // to abort.
  ok_ = ok_ && out_.Write(data, n);
  // Every megabyte starts on its way to the disk, so that Close() waits for little.
  unflushed_ += n;
  // With kFlushEvery at 1 MiB, writes of 64 KiB start a flush on every sixteenth write.
  if (ok_ && unflushed_ >= kFlushEvery) {
    out_.StartFlush();
    unflushed_ = 0;
  }
  return ok_;
}

bool FileSink::Close() {
  // Aborting leaves the old file at the path whole.
  if (!ok_) {
    out_.Abort();
    return false;
  }
  ok_ = out_.Commit();
  return ok_;
}

bool CopyRange(ByteSource& source, uint64_t offset, uint64_t n, ByteSink& sink,
               std::vector<uint8_t>& buffer) {
  while (n > 0) {
    // Each pass moves min(n, buffer size) bytes; e.g. 150000 bytes through a 65536-byte buffer go
    // as 65536, 65536 and 18928. An empty buffer would give zero-byte chunks forever, hence the
    // precondition.
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, buffer.size()));
    if (!source.ReadAt(offset, buffer.data(), chunk) || !sink.Write(buffer.data(), chunk)) {
      return false;
    }
    offset += chunk;
    n -= chunk;
  }
  return true;
}

EntryReader::EntryReader(ByteSource& source, uint64_t offset, uint64_t count)
    : source_(source), offset_(offset), remaining_(count) {}

std::optional<ResourceEntry> EntryReader::Next() {
  if (failed_ || remaining_ == 0) return std::nullopt;
  // A refill is due when every buffered entry is used, which includes the first call, when both
  // are empty.
  if (used_ == buffer_.size()) {
    // Bounded by remaining_, so the last read never passes the table's end; e.g. 10000 entries
    // come as 6553, then 3447.
    size_t entries = static_cast<size_t>(std::min(remaining_, kEntriesPerRead));
    buffer_.resize(entries * kEntrySize);
    if (!source_.ReadAt(offset_, buffer_.data(), buffer_.size())) {
      // failed_ sticks: every later call returns nullopt at once.
      failed_ = true;
      return std::nullopt;
    }
    offset_ += buffer_.size();
    used_ = 0;
  }
  ResourceEntry entry =
      DecodeEntry(std::span<const uint8_t, kEntrySize>(buffer_.data() + used_, kEntrySize));
  used_ += kEntrySize;
  --remaining_;
  return entry;
}

std::optional<RawLayout> LocateRawDump(ByteSource& raw, std::string* reason) {
  const uint64_t size = raw.size();
  uint8_t word[4];
  if (!raw.ReadAt(0, word, 4)) {
    SetReason(reason, "shorter than its length field");
    return std::nullopt;
  }
  RawLayout layout;
  layout.image_size = LoadBe32(At4(word));
  // Summed in 64 bits, so a length near 4 GiB cannot wrap.
  const uint64_t image_end = 4 + uint64_t{layout.image_size};
  if (size <= image_end) {
    // Exactly L + 4 bytes is a bare image and returns with has_sections false; fewer means the
    // image is cut off.
    if (size == image_end) return layout;
    SetReason(reason, "ends inside its image");
    return std::nullopt;
  }
  layout.has_sections = true;
  uint64_t pos = image_end;
  for (int s = 0; s < 2; ++s) {
    const std::string name = "section " + std::to_string(s + 1);
    uint8_t head[kRawSectionHeadSize];
    if (!raw.ReadAt(pos, head, sizeof(head))) {
      SetReason(reason, name + " head missing");
      return std::nullopt;
    }
    const uint32_t count = LoadBe32(At4(head));
    const uint32_t table_and_data = LoadBe32(At4(head + 4));
    // kEntrySize is 64-bit, so the product cannot overflow; refusing a table larger than B keeps
    // the data_size subtraction from wrapping.
    const uint64_t table_bytes = kEntrySize * count;
    if (table_bytes > table_and_data) {
      SetReason(reason, name + " table larger than the section");
      return std::nullopt;
    }
    RawSection& section = layout.sections[s];
    section.count = count;
    section.table_offset = pos + kRawSectionHeadSize;
    section.data_offset = section.table_offset + table_bytes;
    section.data_size = static_cast<uint32_t>(table_and_data - table_bytes);
    // E.g. L = 100 puts section 1 at 104; with A = 2 and B = 40 its table starts at 112, its 20
    // data bytes at 132, and section 2 at 104 + 8 + 40 + 2 = 154.
    pos += kRawSectionHeadSize + table_and_data + kRawSectionTrailerSize;
    if (pos > size) {
      SetReason(reason, name + " runs past the end");
      return std::nullopt;
    }
  }
  // Section 2 must end exactly at the file's end; trailing bytes are refused.
  if (pos != size) {
    SetReason(reason, "size does not match its sections");
    return std::nullopt;
  }
  // Tables are read only now, after the geometry has placed each of them inside the file.
  for (int s = 0; s < 2; ++s) {
    RawSection& section = layout.sections[s];
    EntryReader entries(raw, section.table_offset, section.count);
    uint64_t total = 0;
    while (auto entry = entries.Next()) total += entry->size;
    if (entries.failed() || total > section.data_size) {
      SetReason(reason, "section " + std::to_string(s + 1) + " entries larger than its data");
      return std::nullopt;
    }
    section.resource_bytes = static_cast<uint32_t>(total);
    // A section whose entries fill its data exactly keeps alignment 1.
    if (total == section.data_size) continue;
    // Tries 2, 4, ... 4096, starting each entry at the next multiple; e.g. sizes 3 and 5 in 12
    // data bytes: at 2 they end at 9, which rounds up to 10, while at 4 they end at 9, which
    // rounds up to 12, so 4 is taken. When no alignment fits, alignment stays 1.
    for (uint32_t align = 2; align <= kMostRawAlignment; align *= 2) {
      auto up = [align](uint64_t x) { return (x + align - 1) / align * align; };
      EntryReader placed(raw, section.table_offset, section.count);
      uint64_t end = 0;
      while (auto entry = placed.Next()) end = up(end) + entry->size;
      if (placed.failed()) {
        SetReason(reason, "section " + std::to_string(s + 1) + " table unreadable");
        return std::nullopt;
      }
      if (end == section.data_size || up(end) == section.data_size) {
        section.alignment = align;
        break;
      }
    }
  }
  if (BrnImageOffset(layout) > UINT32_MAX) {
    SetReason(reason, "too large for 32-bit offsets");
    return std::nullopt;
  }
  return layout;
}

// E.g. A1 = 2, A2 = 1 with 20 and 30 resource bytes: 32 + 10 * 4 + 2 + 50 = 124. The padding is
// not counted, since the BRN file lays entries end to end.
uint64_t BrnImageOffset(const RawLayout& layout) {
  // A bare image becomes a BRN file that starts with the image.
  if (!layout.has_sections) return 0;
  const uint64_t entry_count = uint64_t{layout.sections[0].count} + layout.sections[1].count + 1;
  return kBrnHeaderSize + kEntrySize * entry_count + kTableEndMarker.size() +
         layout.sections[0].resource_bytes + layout.sections[1].resource_bytes;
}

std::optional<BrnLayout> LocateBrn(ByteSource& brn, uint64_t least_image_size,
                                   std::string* reason) {
  std::array<uint8_t, kBrnHeaderSize> head;
  if (!brn.ReadAt(0, head.data(), head.size())) {
    SetReason(reason, "shorter than its header");
    return std::nullopt;
  }
  auto header = DecodeBrnHeader(head);
  if (!header) {
    SetReason(reason, "no CORVANE Q960 header");
    return std::nullopt;
  }
  BrnLayout layout;
  layout.header = *header;
  // 64-bit, so A1 + A2 + 1 cannot wrap for counts near 2^32.
  layout.entry_count = uint64_t{header->a1} + header->a2 + 1;
  layout.file_size = brn.size();
  const uint64_t least =
      layout.data_offset() + header->d1 + header->d2 + least_image_size + kFileEndMarker.size();
  if (layout.file_size < least) {
    SetReason(reason, "too short for its table and data");
    return std::nullopt;
  }
  std::array<uint8_t, 2> end;
  // least includes the end marker, so file_size - 2 cannot underflow here.
  if (!brn.ReadAt(layout.file_size - 2, end.data(), end.size()) || end != kFileEndMarker) {
    SetReason(reason, "no file end marker");
    return std::nullopt;
  }
  return layout;
}

bool HasTableEndMarker(ByteSource& brn, const BrnLayout& layout) {
  std::array<uint8_t, 2> marker;
  return brn.ReadAt(layout.table_end(), marker.data(), marker.size()) && marker == kTableEndMarker;
}

}  // namespace ostrel
