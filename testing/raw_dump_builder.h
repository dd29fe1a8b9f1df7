// Builds raw dumps and the BRN files expected from them, in memory, from a short description:
// for tests, sample files and fuzzing seeds. Written apart from the converter on purpose, so
// that one checks the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::brn_fixture {

struct Resource {
  uint16_t id = 0;
  std::string bytes;
};

struct RawDumpParts {
  std::string image;
  bool with_sections = true;
  std::vector<Resource> section1;
  std::vector<Resource> section2;
  // The two bytes that end each section; the converter skips them.
  std::string trailer1 = std::string(2, '\0');
  std::string trailer2 = std::string(2, '\0');
  // Written into the unused offset field of every raw entry.
  uint32_t raw_entry_offset = 0;
};

inline void AppendBe(std::string* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// `n` bytes that differ from position to position and from seed to seed.
inline std::string PatternBytes(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

inline std::string BuildRawDump(const RawDumpParts& parts) {
  std::string out;
  AppendBe(&out, parts.image.size(), 4);
  out += parts.image;
  if (!parts.with_sections) return out;
  auto section = [&](const std::vector<Resource>& resources, const std::string& trailer) {
    uint64_t data = 0;
    for (const auto& r : resources) data += r.bytes.size();
    AppendBe(&out, resources.size(), 4);
    AppendBe(&out, 10 * resources.size() + data, 4);
    for (const auto& r : resources) {
      AppendBe(&out, r.id, 2);
      AppendBe(&out, parts.raw_entry_offset, 4);
      AppendBe(&out, r.bytes.size(), 4);
    }
    for (const auto& r : resources) out += r.bytes;
    out += trailer;
  };
  section(parts.section1, parts.trailer1);
  section(parts.section2, parts.trailer2);
  return out;
}

// The BRN file that the conversion of BuildRawDump(parts) must give.
inline std::string BuildExpectedBrn(const RawDumpParts& parts, uint16_t fw_file_id) {
  if (!parts.with_sections) return parts.image;
  std::vector<Resource> all = parts.section1;
  all.insert(all.end(), parts.section2.begin(), parts.section2.end());
  uint64_t d1 = 0, d2 = 0;
  for (const auto& r : parts.section1) d1 += r.bytes.size();
  for (const auto& r : parts.section2) d2 += r.bytes.size();
  std::string out = "CORVANE Q960";
  AppendBe(&out, 0, 4);
  AppendBe(&out, parts.section1.size(), 4);
  AppendBe(&out, parts.section2.size(), 4);
  AppendBe(&out, d1, 4);
  AppendBe(&out, d2, 4);
  uint64_t offset = 34 + 10 * (all.size() + 1);
  for (const auto& r : all) {
    AppendBe(&out, r.id, 2);
    AppendBe(&out, offset, 4);
    AppendBe(&out, r.bytes.size(), 4);
    offset += r.bytes.size();
  }
  AppendBe(&out, fw_file_id, 2);
  AppendBe(&out, offset, 4);
  AppendBe(&out, parts.image.size(), 4);
  out += "\x24\x6D";
  for (const auto& r : all) out += r.bytes;
  out += parts.image;
  out += "\x7F\x7E";
  return out;
}

// The sizes of the worked example: section 1 with 100 and 50 bytes, section 2 with 10 bytes,
// an image of 4,096 bytes.
inline RawDumpParts SmallDump() {
  RawDumpParts parts;
  parts.image = PatternBytes(4096, 1);
  parts.section1 = {{1, PatternBytes(100, 2)}, {128, PatternBytes(50, 3)}};
  parts.section2 = {{31, PatternBytes(10, 4)}};
  parts.trailer1 = "\xAB\xCD";
  parts.trailer2 = "\x12\x34";
  return parts;
}

}  // namespace ostrel::brn_fixture
