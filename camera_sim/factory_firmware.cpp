/*
 * Builds the simulated camera's factory firmware from deterministic pseudo-random bytes and lays
 * it out as a BRN file. CameraFactoryFirmware builds its content once and returns that same object
 * on every call. FactoryBrn writes the header, one table entry per resource in section order and
 * then the image entry, the 24 6D marker, the data in the same order, and finally 7F 7E.
 */
#include "camera_sim/factory_firmware.h"

#include <string_view>

namespace ostrel {
namespace {

// A linear congruential generator whose top byte becomes each output byte, so the same n and seed
// always give the same bytes in every run.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  uint32_t x = seed;
  for (auto& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

void Be16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Be32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t DataSize(const std::vector<FactoryResource>& section) {
  uint32_t total = 0;
  for (const auto& r : section) total += static_cast<uint32_t>(r.bytes.size());
  return total;
}

}  // namespace

const FactoryFirmware& CameraFactoryFirmware() {
  // A function-local static is initialised once, on the first call, and the language serialises
  // that first initialisation across threads.
  static const FactoryFirmware firmware = [] {
    FactoryFirmware f;
    f.image = Noise(40 * 1024 + 123, 0xFAC70001);
    f.section1 = {{1, Noise(700, 0xFAC70002)}, {128, Noise(90, 0xFAC70003)}};
    f.section2 = {{31, Noise(40, 0xFAC70004)}};
    return f;
  }();
  return firmware;
}

std::vector<uint8_t> FactoryBrn(const FactoryFirmware& firmware, uint16_t image_id) {
  constexpr std::string_view kMagic = "CORVANE Q960";
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  // Four zero bytes follow the 12-byte magic, so the counts start at offset 16.
  Be32(out, 0);
  Be32(out, static_cast<uint32_t>(firmware.section1.size()));
  Be32(out, static_cast<uint32_t>(firmware.section2.size()));
  Be32(out, DataSize(firmware.section1));
  Be32(out, DataSize(firmware.section2));
  const size_t entries = firmware.section1.size() + firmware.section2.size() + 1;
  // Entries hold absolute offsets: the data starts after the table and its end marker.
  uint32_t offset = static_cast<uint32_t>(32 + 10 * entries + 2);
  // Each entry writes the running offset and then advances it by its size, so the offsets match
  // the order in which the data is appended below.
  auto entry = [&](uint16_t id, size_t size) {
    Be16(out, id);
    Be32(out, offset);
    Be32(out, static_cast<uint32_t>(size));
    offset += static_cast<uint32_t>(size);
  };
  for (const auto* section : {&firmware.section1, &firmware.section2}) {
    for (const auto& r : *section) entry(r.id, r.bytes.size());
  }
  // The image entry comes last, after both sections' entries, just as its data follows theirs.
  entry(image_id, firmware.image.size());
  out.push_back(0x24);
  out.push_back(0x6D);
  for (const auto* section : {&firmware.section1, &firmware.section2}) {
    for (const auto& r : *section) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  out.insert(out.end(), firmware.image.begin(), firmware.image.end());
  out.push_back(0x7F);
  out.push_back(0x7E);
  return out;
}

}  // namespace ostrel
