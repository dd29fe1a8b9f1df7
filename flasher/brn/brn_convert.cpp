/*
 * Converts between a camera's raw dump and the BRN file, in both directions. A raw dump is a
 * 4-byte big-endian image length, the image, and optionally two resource sections. A BRN file is a
 * header, an entry table, a table end marker, the packed resources, the image and a file end
 * marker. WriteBrn is the single writer behind both ConvertRawToBrn forms and StreamedBrn; they
 * differ only in the sink they give it. StreamedBrn is called as Begin, then Take and Flush while
 * the dump arrives, then Finish, then Compared. RawFromBrn checks a BRN file and rebuilds its
 * dump, with entry offsets and section trailers set to zero.
 */
#include "flasher/brn/brn_convert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "common/paths/path_names.h"
#include "flasher/brn/brn_layout.h"
#include "flasher/log_sink.h"

namespace ostrel {
namespace {

using zelvo::paths::FileNamePart;

// Copy buffer: large enough that a 256 MiB image moves at the speed of the disk.
constexpr size_t kCopyBufferSize = size_t{1} << 20;

// Re-encodes one section's table for the BRN file. Each entry's raw offset is replaced by the
// running position `*offset`, which is advanced by the entry size so the next section and the
// image entry continue from it. A read error in the table shows up as entries.failed() once Next()
// stops, so a cut-off table fails the write instead of yielding a short table.
bool WriteEntries(ByteSource& raw, const RawSection& section, uint32_t* offset, ByteSink& out) {
  EntryReader entries(raw, section.table_offset, section.count);
  while (auto entry = entries.Next()) {
    entry->offset = *offset;
    *offset += entry->size;  // stays in 32 bits: LocateRawDump checked the image offset
    if (!out.Write(EncodeEntry(*entry))) return false;
  }
  return !entries.failed();
}

// A section's resource bytes without the padding a camera may put between them.
bool CopyResources(ByteSource& raw, const RawSection& section, ByteSink& out,
                   std::vector<uint8_t>& buffer) {
  // A packed section already holds its resources back to back, so one range copy is enough.
  if (section.packed()) return CopyRange(raw, section.data_offset, section.data_size, out, buffer);
  const uint64_t align = section.alignment;
  EntryReader entries(raw, section.table_offset, section.count);
  uint64_t at = 0;
  while (auto entry = entries.Next()) {
    // Rounds up to the next multiple of the alignment. With alignment 32, after a 100-byte
    // resource `at` goes from 100 to 128, which skips the camera's padding. The BRN file then
    // holds the resources without gaps, matching the offsets WriteEntries assigned.
    at = (at + align - 1) / align * align;
    if (!CopyRange(raw, section.data_offset + at, entry->size, out, buffer)) return false;
    at += entry->size;
  }
  return !entries.failed();
}

// Writes to `first` and, when there is one, to `second`; fails with `first`.
class TeeSink final : public ByteSink {
 public:
  TeeSink(ByteSink& first, ByteSink* second) : first_(first), second_(second) {}
  bool Write(const void* data, size_t n) override {
    if (!first_.Write(data, n)) return false;
    // A missing second sink counts as success, so a plain conversion runs through the same path as
    // a watched one.
    return !second_ || second_->Write(data, n);
  }
  bool Skip(uint64_t n) override {
    if (!first_.Skip(n)) return false;
    return !second_ || second_->Skip(n);
  }

 private:
  ByteSink& first_;
  ByteSink* second_;
};

// Writes the BRN form of a located dump; 0 or 2. With `image_in_place` the image is passed
// over, already written where it belongs.
int WriteBrn(ByteSource& raw, const RawLayout& layout, uint16_t fw_file_id, ByteSink& out,
             bool image_in_place = false) {
  // When the image is already in place, only the table and resources are copied, so a small buffer
  // is enough.
  std::vector<uint8_t> buffer(image_in_place ? 64 * 1024 : kCopyBufferSize);
  auto image = [&] {
    // Skip only advances the sink's position, leaving the image bytes already written at that
    // spot. Otherwise the image is copied from offset 4, right behind the dump's length field.
    return image_in_place ? out.Skip(layout.image_size)
                          : CopyRange(raw, 4, layout.image_size, out, buffer);
  };
  // A dump without sections becomes the bare image, with no header, table or end marker. A
  // zero-length image gives an empty file.
  if (!layout.has_sections) return image() ? 0 : 2;

  const RawSection& s1 = layout.sections[0];
  const RawSection& s2 = layout.sections[1];
  // The extra entry is the image's. The first resource starts after the header, all entries and
  // the table end marker. In the test dump that is 32 + 10 * 4 + 2 = 74.
  const uint64_t entry_count = uint64_t{s1.count} + s2.count + 1;
  uint32_t offset =
      static_cast<uint32_t>(kBrnHeaderSize + kEntrySize * entry_count + kTableEndMarker.size());
  // The order must stay the same: header, the table of both sections, then the image entry, table
  // end marker, resources, image and file end marker. Because of the && chain, the first failing
  // step stops the writing.
  bool ok =
      out.Write(EncodeBrnHeader({s1.count, s2.count, s1.resource_bytes, s2.resource_bytes})) &&
      WriteEntries(raw, s1, &offset, out) && WriteEntries(raw, s2, &offset, out) &&
      out.Write(EncodeEntry({fw_file_id, offset, layout.image_size})) &&
      out.Write(kTableEndMarker) && CopyResources(raw, s1, out, buffer) &&
      CopyResources(raw, s2, out, buffer) && image() && out.Write(kFileEndMarker);
  return ok ? 0 : 2;
}

void AppendBe32(std::string* out, uint32_t v) {
  uint8_t bytes[4];
  StoreBe32(bytes, v);
  out->append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace

int ConvertRawToBrn(const std::string& raw_path, const std::string& brn_path, uint16_t fw_file_id,
                    LogSink& log, ByteSink* watch) {
  if (raw_path.empty() || brn_path.empty()) return 2;
  std::string error;
  auto raw = FileSource::Open(raw_path, &error);
  if (!raw) {
    log.AddLog("  Cannot open " + FileNamePart(raw_path) + ": " + error);
    return 2;
  }
  // The dump is checked before the BRN file is created, so a refused dump leaves any older BRN
  // file untouched.
  auto layout = LocateRawDump(*raw, &error);
  if (!layout) {
    log.AddLog("  Raw dump refused: " + error);
    return 2;
  }
  std::error_code ec;
  // With the error_code overload a missing BRN path gives false rather than throwing. The check
  // stops Create from truncating the dump it is about to read.
  if (std::filesystem::equivalent(raw_path, brn_path, ec)) {
    log.AddLog("  BRN file would replace its raw dump");
    return 2;
  }
  auto brn = FileSink::Create(brn_path, &error);
  if (!brn) {
    log.AddLog("  Cannot create " + FileNamePart(brn_path) + ": " + error);
    return 2;
  }
  log.AddLog(layout->has_sections ? "  CORVANE Q960 BRN Header ..." : "  No Header ...");
  TeeSink tee(*brn, watch);
  // The watcher sees exactly the bytes sent to the file, in file order, because the tee feeds both
  // from the one WriteBrn pass.
  int result = WriteBrn(*raw, *layout, fw_file_id, tee);
  // Only a whole BRN file takes the place of the old one.
  if (result != 0 || !brn->Close()) {
    const std::string why = brn->error();
    log.AddLog("  Writing " + brn_path + " failed" + (why.empty() ? "" : ": " + why));
    return 2;
  }
  return 0;
}

namespace {

// Writes the parts of a BRN file around its image where they belong, checking each against the
// burnt file.
class PlacedSink final : public ByteSink {
 public:
  // The sink keeps its own write position. Each written piece is checked at the same offset of the
  // burnt file, so the table and resources are compared the same way the image was in Take.
  PlacedSink(zelvo::io::AtomicWriter& out,
             std::function<void(uint64_t, const uint8_t*, size_t)> check)
      : out_(out), check_(std::move(check)) {}
  bool Write(const void* data, size_t n) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!out_.WriteAt(at_, bytes, n)) return false;
    check_(at_, bytes, n);
    at_ += n;
    return true;
  }
  // This is the image region, which Take has already written and compared. Only the position
  // moves.
  bool Skip(uint64_t n) override {
    at_ += n;
    return true;
  }
  uint64_t at() const { return at_; }

 private:
  zelvo::io::AtomicWriter& out_;
  std::function<void(uint64_t, const uint8_t*, size_t)> check_;
  uint64_t at_ = 0;
};

}  // namespace

// Clearing active_ first means that any early false leaves Take, Flush and Finish doing nothing,
// and Finish then answers kConvertInstead.
bool StreamedBrn::Begin(const std::string& burnt_path, const std::string& brn_path,
                        uint64_t raw_length, std::span<uint8_t> buffer) {
  active_ = false;
  buffer_ = buffer;
  if (buffer_.empty()) return false;
  burnt_ = FileSource::Open(burnt_path);
  if (!burnt_) return false;
  // The layout the read-back must have if it is what was burnt.
  std::array<uint8_t, kBrnMagic.size()> magic{};
  const bool is_brn =
      burnt_->ReadAt(0, magic.data(), magic.size()) &&
      std::string_view(reinterpret_cast<const char*>(magic.data()), magic.size()) == kBrnMagic;
  if (is_brn) {
    // In a BRN file the image lies behind both sections' data and ends right before the file end
    // marker. For the test file: 74 + 150 + 10 = 234, and 4332 - 234 - 2 = 4096 image bytes.
    const auto layout = LocateBrn(*burnt_, 1, nullptr);
    if (!layout) return false;
    has_sections_ = true;
    image_offset_ = layout->data_offset() + layout->header.d1 + layout->header.d2;
    image_size_ = layout->file_size - image_offset_ - kFileEndMarker.size();
  } else {
    has_sections_ = false;
    image_offset_ = 0;
    // Without the magic, the burnt file is taken as the bare image: it starts at offset 0 and its
    // whole length is the image.
    image_size_ = burnt_->size();
  }
  // The image length must fit the dump's 32-bit length field, and the announced dump must be long
  // enough to carry its length field and the whole image.
  if (image_size_ == 0 || image_size_ > UINT32_MAX || raw_length < 4 + image_size_) return false;
  if (!brn_.Open(brn_path, zelvo::io::Symlinks::kRefuse)) return false;
  brn_path_ = brn_path;
  // These are reset so that a StreamedBrn reused for another read-back does not carry over an
  // earlier result.
  differs_ = unreadable_ = false;
  brn_size_ = 0;
  active_ = true;
  return true;
}

// Compares in pieces no larger than the caller's buffer and stops at the first difference or read
// error. Both flags are sticky, so later calls do nothing once one is set.
void StreamedBrn::Compare(uint64_t offset, const uint8_t* bytes, size_t n) {
  while (n > 0 && !differs_ && !unreadable_) {
    // Bytes written past the end of the burnt file count as a difference.
    if (offset >= burnt_->size()) {
      differs_ = true;
      break;
    }
    // The step is capped by the remaining burnt bytes. If the burnt file ends inside this piece,
    // the next iteration meets the end-of-file case above.
    const size_t step =
        static_cast<size_t>(std::min<uint64_t>({n, buffer_.size(), burnt_->size() - offset}));
    if (!burnt_->ReadAt(offset, buffer_.data(), step)) {
      unreadable_ = true;
      break;
    }
    differs_ = std::memcmp(bytes, buffer_.data(), step) != 0;
    offset += step;
    bytes += step;
    n -= step;
  }
}

// The dump may arrive in pieces of any size, including single bytes. The length field is therefore
// gathered across calls, and the image part of each piece is cut out by position.
void StreamedBrn::Take(uint64_t raw_offset, std::span<const uint8_t> bytes) {
  if (!active_) return;
  // The first four bytes give the image's length: another than the burnt one's is no image to
  // place.
  for (uint64_t i = raw_offset; i < 4 && i - raw_offset < bytes.size(); ++i) {
    // The check runs once, when the fourth length byte arrives. A mismatch aborts the writer, so
    // nothing stays on disk and Finish later answers kConvertInstead.
    length_bytes_[i] = bytes[i - raw_offset];
    if (i == 3 && LoadBe32(std::span<const uint8_t, 4>(length_bytes_)) != image_size_) {
      active_ = false;
      brn_.Abort();
      return;
    }
  }
  // Clips the piece to the image, which is dump bytes 4 up to 4 + image_size. Section bytes behind
  // the image are ignored here because Finish writes them. For example, a first piece of 1000
  // bytes with the image at BRN offset 234 writes dump bytes 4 to 999 at BRN offsets 234 to 1229.
  const uint64_t begin = std::max<uint64_t>(raw_offset, 4);
  const uint64_t end = std::min<uint64_t>(raw_offset + bytes.size(), 4 + image_size_);
  if (begin >= end) return;
  const uint8_t* image = bytes.data() + (begin - raw_offset);
  const uint64_t at = image_offset_ + (begin - 4);
  const size_t n = static_cast<size_t>(end - begin);
  if (!brn_.WriteAt(at, image, n)) {
    active_ = false;
    brn_.Abort();
    return;
  }
  Compare(at, image, n);
}

// Without `wait` this only starts writing back. A failed sync stops the streaming, so Finish
// answers kConvertInstead.
void StreamedBrn::Flush(bool wait) {
  if (!active_) return;
  if (!wait) {
    brn_.StartFlush();
  } else if (!brn_.SyncData()) {
    active_ = false;
    brn_.Abort();
  }
}

StreamedBrn::Outcome StreamedBrn::Finish(ByteSource& raw, uint16_t fw_file_id, LogSink& log) {
  if (!active_) return Outcome::kConvertInstead;
  active_ = false;
  // The streamed image is kept only if the whole dump confirms what Begin predicted from the burnt
  // file: same sectioning, image length and image offset. A dump with a larger resource, for
  // instance, moves the image and is discarded.
  const auto layout = LocateRawDump(raw, nullptr);
  if (!layout || layout->has_sections != has_sections_ || layout->image_size != image_size_ ||
      BrnImageOffset(*layout) != image_offset_) {
    brn_.Abort();
    return Outcome::kConvertInstead;
  }
  log.AddLog(layout->has_sections ? "  CORVANE Q960 BRN Header ..." : "  No Header ...");
  PlacedSink placed(brn_,
                    [this](uint64_t at, const uint8_t* bytes, size_t n) { Compare(at, bytes, n); });
  // Passing `true` makes WriteBrn skip the image, because Take already wrote it.
  const bool written = WriteBrn(raw, *layout, fw_file_id, placed, true) == 0;
  // The sink's final position is the BRN file's full length, because the skipped image is counted
  // too. Compared uses this to detect a size difference.
  brn_size_ = placed.at();
  if (!written || !brn_.Commit()) {
    const std::string why = brn_.error().reason.empty() ? "" : brn_.error().Text();
    brn_.Abort();
    log.AddLog("  Writing " + brn_path_ + " failed" + (why.empty() ? "" : ": " + why));
    return Outcome::kFailed;
  }
  return Outcome::kWritten;
}

uint64_t StreamedBrn::burnt_size() const { return burnt_ ? burnt_->size() : 0; }

// A byte difference or a length difference both give 1. An unreadable burnt file gives 2 even if a
// difference was also seen.
int StreamedBrn::Compared() const {
  if (!burnt_ || unreadable_) return 2;
  return differs_ || brn_size_ != burnt_->size() ? 1 : 0;
}

// `brn` is only replaced when the whole conversion succeeds.
int ConvertRawToBrn(std::string_view raw, uint16_t fw_file_id, std::string* brn) {
  if (!brn) return 2;
  MemorySource source(raw);
  auto layout = LocateRawDump(source, nullptr);
  if (!layout) return 2;
  StringSink sink;
  if (WriteBrn(source, *layout, fw_file_id, sink) != 0) return 2;
  *brn = std::move(sink.bytes());
  return 0;
}

int RawFromBrn(std::string_view brn, std::string* raw) {
  if (!raw) return 2;
  // Without the magic, the data is taken as a bare image. Its dump is the 32-bit big-endian length
  // followed by the data, so "CORVANE" gives 00 00 00 07 followed by the seven bytes.
  if (!brn.starts_with(kBrnMagic)) {
    if (brn.size() > UINT32_MAX) return 2;
    std::string out;
    out.reserve(4 + brn.size());
    AppendBe32(&out, static_cast<uint32_t>(brn.size()));
    out.append(brn);
    *raw = std::move(out);
    return 0;
  }
  MemorySource source(brn);
  auto layout = LocateBrn(source, 0, nullptr);
  if (!layout || !HasTableEndMarker(source, *layout)) return 2;
  const BrnHeader& h = layout->header;

  // Every entry must start where the one before ends, each section's entries must fill its
  // data exactly, and the image must end right before the file end marker.
  std::vector<ResourceEntry> entries;
  entries.reserve(static_cast<size_t>(layout->entry_count));
  EntryReader reader(source, kBrnHeaderSize, layout->entry_count);
  // Entries must chain with no gap or overlap, starting right after the table end marker.
  uint64_t expected = layout->data_offset();
  while (auto entry = reader.Next()) {
    if (entry->offset != expected) return 2;
    expected += entry->size;
    entries.push_back(*entry);
  }
  // Together with the chaining check, this means the last entry, the image, ends exactly where the
  // file end marker begins.
  if (reader.failed() || expected + kFileEndMarker.size() != brn.size()) return 2;
  const uint32_t counts[2] = {h.a1, h.a2};
  const uint32_t data_sizes[2] = {h.d1, h.d2};
  uint64_t first = 0;
  for (int s = 0; s < 2; ++s) {
    uint64_t total = 0;
    for (uint64_t i = first; i < first + counts[s]; ++i) total += entries[i].size;
    // Each section's entries must add up to its data size. The raw section's size field (its table
    // plus its data) must also fit in 32 bits, because it is written below as a 32-bit value.
    if (total != data_sizes[s] || kEntrySize * counts[s] + data_sizes[s] > UINT32_MAX) return 2;
    first += counts[s];
  }
  const ResourceEntry& image = entries.back();

  std::string out;
  out.reserve(brn.size());
  // The dump puts the image first, behind its length, even though the BRN file stores it last.
  AppendBe32(&out, image.size);
  out.append(brn.substr(image.offset, image.size));
  uint64_t data = layout->data_offset();
  first = 0;
  for (int s = 0; s < 2; ++s) {
    AppendBe32(&out, counts[s]);
    // The section size covers the table and the data. For the test file's section 1 that is 10 * 2
    // + 150 = 170.
    AppendBe32(&out, static_cast<uint32_t>(kEntrySize * counts[s] + data_sizes[s]));
    for (uint64_t i = first; i < first + counts[s]; ++i) {
      // Entry offsets are written as zero, because a raw dump does not carry offsets into the BRN
      // file.
      auto bytes = EncodeEntry({entries[i].id, 0, entries[i].size});
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    out.append(brn.substr(data, data_sizes[s]));
    // The trailer bytes are written as zeros, so a round trip only reproduces a dump whose
    // trailers were zero.
    out.append(kRawSectionTrailerSize, '\0');
    data += data_sizes[s];
    first += counts[s];
  }
  *raw = std::move(out);
  return 0;
}

}  // namespace ostrel
