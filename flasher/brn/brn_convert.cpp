#include "flasher/brn/brn_convert.h"

#include <filesystem>
#include <vector>

#include "common/paths/path_names.h"
#include "flasher/brn/brn_layout.h"
#include "flasher/log_sink.h"

namespace ostrel {
namespace {

using zelvo::paths::FileNamePart;

// Copy buffer: large enough that a 256 MiB image moves at the speed of the disk.
constexpr size_t kCopyBufferSize = size_t{1} << 20;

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
  if (section.packed()) return CopyRange(raw, section.data_offset, section.data_size, out, buffer);
  const uint64_t align = section.alignment;
  EntryReader entries(raw, section.table_offset, section.count);
  uint64_t at = 0;
  while (auto entry = entries.Next()) {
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
    return !second_ || second_->Write(data, n);
  }

 private:
  ByteSink& first_;
  ByteSink* second_;
};

// Writes the BRN form of a located dump; 0 or 2.
int WriteBrn(ByteSource& raw, const RawLayout& layout, uint16_t fw_file_id, ByteSink& out) {
  std::vector<uint8_t> buffer(kCopyBufferSize);
  if (!layout.has_sections) return CopyRange(raw, 4, layout.image_size, out, buffer) ? 0 : 2;

  const RawSection& s1 = layout.sections[0];
  const RawSection& s2 = layout.sections[1];
  const uint64_t entry_count = uint64_t{s1.count} + s2.count + 1;
  uint32_t offset =
      static_cast<uint32_t>(kBrnHeaderSize + kEntrySize * entry_count + kTableEndMarker.size());
  bool ok =
      out.Write(EncodeBrnHeader({s1.count, s2.count, s1.resource_bytes, s2.resource_bytes})) &&
      WriteEntries(raw, s1, &offset, out) && WriteEntries(raw, s2, &offset, out) &&
      out.Write(EncodeEntry({fw_file_id, offset, layout.image_size})) &&
      out.Write(kTableEndMarker) && CopyResources(raw, s1, out, buffer) &&
      CopyResources(raw, s2, out, buffer) && CopyRange(raw, 4, layout.image_size, out, buffer) &&
      out.Write(kFileEndMarker);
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
  auto layout = LocateRawDump(*raw, &error);
  if (!layout) {
    log.AddLog("  Raw dump refused: " + error);
    return 2;
  }
  std::error_code ec;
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
  int result = WriteBrn(*raw, *layout, fw_file_id, tee);
  // Only a whole BRN file takes the place of the old one.
  if (result != 0 || !brn->Close()) {
    const std::string why = brn->error();
    log.AddLog("  Writing " + brn_path + " failed" + (why.empty() ? "" : ": " + why));
    return 2;
  }
  return 0;
}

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
  uint64_t expected = layout->data_offset();
  while (auto entry = reader.Next()) {
    if (entry->offset != expected) return 2;
    expected += entry->size;
    entries.push_back(*entry);
  }
  if (reader.failed() || expected + kFileEndMarker.size() != brn.size()) return 2;
  const uint32_t counts[2] = {h.a1, h.a2};
  const uint32_t data_sizes[2] = {h.d1, h.d2};
  uint64_t first = 0;
  for (int s = 0; s < 2; ++s) {
    uint64_t total = 0;
    for (uint64_t i = first; i < first + counts[s]; ++i) total += entries[i].size;
    if (total != data_sizes[s] || kEntrySize * counts[s] + data_sizes[s] > UINT32_MAX) return 2;
    first += counts[s];
  }
  const ResourceEntry& image = entries.back();

  std::string out;
  out.reserve(brn.size());
  AppendBe32(&out, image.size);
  out.append(brn.substr(image.offset, image.size));
  uint64_t data = layout->data_offset();
  first = 0;
  for (int s = 0; s < 2; ++s) {
    AppendBe32(&out, counts[s]);
    AppendBe32(&out, static_cast<uint32_t>(kEntrySize * counts[s] + data_sizes[s]));
    for (uint64_t i = first; i < first + counts[s]; ++i) {
      auto bytes = EncodeEntry({entries[i].id, 0, entries[i].size});
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    out.append(brn.substr(data, data_sizes[s]));
    out.append(kRawSectionTrailerSize, '\0');
    data += data_sizes[s];
    first += counts[s];
  }
  *raw = std::move(out);
  return 0;
}

}  // namespace ostrel
