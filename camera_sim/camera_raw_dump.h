// How the simulated camera hands out its firmware: the burnt BRN file as a raw dump. Written from
// the layouts' description alone and sharing nothing with the flasher's converter, so that a
// fault in either shows up as a failed verify instead of a round trip that proves nothing.
//
// BRN file (as burnt, followed by the burn's block fill):
//   "CORVANE Q960", 4 zero bytes, A1, A2, D1, D2 (32-bit big-endian), N = A1 + A2 + 1 entries of
//   10 bytes (id 16, offset 32, size 32; the last one the main image), 24 6D, the section data,
//   the image, 7F 7E.
// Raw dump: L (32-bit big-endian), the image, then per section: A, B = 10 * A + D, A entries
//   (id, an offset the reader ignores, size), D data bytes, two bytes the reader ignores.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

// The forms of raw dump a camera may give.
enum class RawDumpStyle {
  kPacked,   // resources back to back, the two bytes ending each section zero
  kTrailer,  // as packed, with the two bytes ending each section set
  kPadded,   // each resource starts on an `alignment` boundary of its section's data, the gaps
             // filled; the section's data length counts the padding
};

struct RawDumpOptions {
  RawDumpStyle style = RawDumpStyle::kPacked;
  uint32_t alignment = 16;  // kPadded only; a power of two
};

// The raw dump of what the camera burnt. A well-formed BRN file (its end marker where its table
// says, the block fill behind it ignored) comes back as image and two sections; anything else
// as the image alone, fill included, as the camera cannot tell fill from data there.
std::vector<uint8_t> CameraRawDump(std::span<const uint8_t> burnt, const RawDumpOptions& options);
// True when `bytes` hold a well-formed BRN file (block fill behind it allowed): what the camera
// takes for a firmware image.
bool IsCameraFirmware(std::span<const uint8_t> bytes);

}  // namespace ostrel
