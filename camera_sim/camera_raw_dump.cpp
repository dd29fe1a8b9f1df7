/*
 * Parses a BRN file by its own reading of the layout and rebuilds it as the camera's raw dump in
 * one of three styles. ParseBrn checks the magic, the table's end marker, that each entry's offset
 * follows directly on the previous entry's data, that each section's sizes add up to its header
 * total, and the closing 7F 7E. CameraRawDump writes the length-prefixed image, then each
 * section's count, length, table and data, and IsCameraFirmware is just whether ParseBrn succeeds.
 * Input that fails the parse is dumped whole as one length-prefixed blob.
 */
#include "camera_sim/camera_raw_dump.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace ostrel {
namespace {

struct Resource {
  uint16_t id;
  uint64_t offset;  // in the BRN file
  uint32_t size;
};

// sections[0] and sections[1] hold the first A1 and the next A2 table entries in table order;
// image is the last entry.
struct ParsedBrn {
  std::vector<Resource> sections[2];
  Resource image{};
};

// Reads four bytes at `at` most significant first; ParseBrn's size checks keep every call in
// range.
uint32_t Be32(std::span<const uint8_t> b, uint64_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Appends the low `bytes` bytes of value, most significant first, dropping higher bits: PutBe(out,
// 0x12345, 2) appends 23 45.
void PutBe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::optional<ParsedBrn> ParseBrn(std::span<const uint8_t> b) {
  constexpr std::string_view kMagic = "CORVANE Q960";
  if (b.size() < 32 || !std::equal(kMagic.begin(), kMagic.end(), b.begin())) return std::nullopt;
  // a holds the two sections' entry counts (header bytes 16 and 20), d their data totals (bytes 24
  // and 28).
  const uint64_t a[2] = {Be32(b, 16), Be32(b, 20)};
  const uint64_t d[2] = {Be32(b, 24), Be32(b, 28)};
  // One entry per resource plus the image's: with A1 = 2 and A2 = 1 there are 4 entries, the table
  // ends at 32 + 40 = 72, and the two marker bytes must sit there.
  const uint64_t n = a[0] + a[1] + 1;
  const uint64_t table_end = 32 + 10 * n;
  if (table_end + 2 > b.size() || b[table_end] != 0x24 || b[table_end + 1] != 0x6D) {
    return std::nullopt;
  }
  ParsedBrn parsed;
  uint64_t next = table_end + 2;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 32 + 10 * i;
    Resource r{static_cast<uint16_t>(b[at] << 8 | b[at + 1]), Be32(b, at + 2), Be32(b, at + 6)};
    // Entries must follow each other directly from just after the marker, so any gap, overlap or
    // reordering rejects the file.
    if (r.offset != next) return std::nullopt;
    next += r.size;
    if (i < a[0]) {
      parsed.sections[0].push_back(r);
    } else if (i < a[0] + a[1]) {
      parsed.sections[1].push_back(r);
    } else {
      parsed.image = r;
    }
  }
  // Each section's sizes must sum to its header total; an empty section needs a zero total.
  for (int s = 0; s < 2; ++s) {
    uint64_t sum = 0;
    for (const Resource& r : parsed.sections[s]) sum += r.size;
    if (sum != d[s]) return std::nullopt;
  }
  // next now points one past the image, so this one bounds check also covers every subspan
  // CameraRawDump takes later; whatever follows the 7F 7E (the block fill) is ignored.
  if (next + 2 > b.size() || b[next] != 0x7F || b[next + 1] != 0x7E) return std::nullopt;
  return parsed;
}

}  // namespace

bool IsCameraFirmware(std::span<const uint8_t> bytes) { return ParseBrn(bytes).has_value(); }

std::vector<uint8_t> CameraRawDump(std::span<const uint8_t> burnt, const RawDumpOptions& options) {
  std::vector<uint8_t> out;
  const std::optional<ParsedBrn> brn = ParseBrn(burnt);
  // Not a BRN file: the whole input, fill included, as a length-prefixed image with no sections.
  if (!brn) {
    PutBe(out, burnt.size(), 4);
    out.insert(out.end(), burnt.begin(), burnt.end());
    return out;
  }
  const auto bytes = [&](const Resource& r) { return burnt.subspan(r.offset, r.size); };
  PutBe(out, brn->image.size, 4);
  auto image = bytes(brn->image);
  out.insert(out.end(), image.begin(), image.end());

  // Padding applies only to kPadded with an alignment above 1; otherwise align is 1, align_up
  // changes nothing and the layout is packed.
  const bool padded = options.style == RawDumpStyle::kPadded && options.alignment > 1;
  const uint64_t align = padded ? options.alignment : 1;
  // Rounds up to a multiple of align: with 16, 100 becomes 112 and 112 stays 112.
  const auto align_up = [align](uint64_t x) { return (x + align - 1) / align * align; };
  for (int s = 0; s < 2; ++s) {
    const std::vector<Resource>& resources = brn->sections[s];
    // Where each resource starts in the section's data.
    std::vector<uint64_t> starts;
    uint64_t data = 0;
    // Both each start and the end after each resource are rounded, so data counts trailing
    // padding: align 16 and sizes 100, 50 give starts 0 and 112 and data 176.
    for (const Resource& r : resources) {
      starts.push_back(align_up(data));
      data = align_up(starts.back() + r.size);
    }
    PutBe(out, resources.size(), 4);
    // The section length counts the 10-byte table entries plus the data, padding included.
    PutBe(out, 10 * resources.size() + data, 4);
    for (size_t i = 0; i < resources.size(); ++i) {
      PutBe(out, resources[i].id, 2);
      // Only the padded form writes real offsets; packed and trailer forms write zero there.
      PutBe(out, padded ? starts[i] : 0, 4);
      PutBe(out, resources[i].size, 4);
    }
    const size_t data_start = out.size();
    // Gaps are pre-filled before the copies: 0xFF in padded form, zero otherwise, where there are
    // no gaps.
    out.resize(data_start + data, padded ? 0xFF : 0x00);
    for (size_t i = 0; i < resources.size(); ++i) {
      auto r = bytes(resources[i]);
      std::copy(r.begin(), r.end(), out.begin() + static_cast<ptrdiff_t>(data_start + starts[i]));
    }
    const bool trailer = options.style == RawDumpStyle::kTrailer;
    // The trailer form ends section 0 with 5A A5 and section 1 with 5A A4; the other forms write
    // two zeros.
    out.push_back(trailer ? 0x5A : 0x00);
    out.push_back(trailer ? static_cast<uint8_t>(0xA5 ^ s) : 0x00);
  }
  return out;
}

}  // namespace ostrel
