// A synthetic firmware image for tests and the demo: deterministic filler with every signature
// of the editor's table placed once, each followed by plausible values. Made here from the
// table, never taken from a camera.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "editor/functions/signature_table.h"

namespace sample {

inline constexpr size_t kSampleSize = 1024 * 1024;

// Where the generator put things, so that tests know what the editor should find.
struct SampleLayout {
  // Offset of the first byte of each signature, indexed by SignatureId.
  std::array<uint32_t, 11> signature_offset{};

  // Values behind the signatures.
  int resolution = 720;          // b3 * 256 + b1 behind the first resolution signature
  int fps = 25;                  // b2 of the frame-rate record
  uint32_t fps_b2_position = 0;  // 20 bytes behind the record start: two 32 steps in the skip
  uint8_t rotation_b0 = 0x37;
  uint8_t exposure_b0 = 0xCA;
  int brightness = 153;
  // What the sensor and version boxes show.
  std::string sensor_text;
  std::string version_text;
  // The settings block: position of its byte 0 (the marker's 00) and its checksum bytes.
  uint32_t block_position = 0;
  uint8_t checksum_high = 0;
  uint8_t checksum_low = 0;

  uint32_t Offset(signatures::SignatureId id) const {
    return signature_offset[static_cast<size_t>(id)];
  }
  // The byte just behind the signature.
  uint32_t DataPosition(signatures::SignatureId id) const {
    return Offset(id) + static_cast<uint32_t>(signatures::SignatureLength(id));
  }
};

struct SampleFirmware {
  std::string bytes;
  SampleLayout layout;
};

// The same image on every call and platform.
SampleFirmware MakeSampleFirmware();

// Writes the image to `path`; false with the reason in `error`.
bool WriteSampleFirmware(const std::string& path, std::string* error = nullptr);

}  // namespace sample
