#include "tools/sample_firmware.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

namespace sample {
namespace {

using signatures::SignatureId;

class Writer {
 public:
  explicit Writer(std::string& image) : image_(image) {}
  // Places `bytes` at `at` and returns the position behind them.
  uint32_t Put(uint32_t at, const std::vector<uint8_t>& bytes) {
    std::memcpy(image_.data() + at, bytes.data(), bytes.size());
    return at + static_cast<uint32_t>(bytes.size());
  }
  uint32_t Put(uint32_t at, const std::string& text) {
    return Put(at, std::vector<uint8_t>(text.begin(), text.end()));
  }

 private:
  std::string& image_;
};

}  // namespace

SampleFirmware MakeSampleFirmware() {
  SampleFirmware out;
  std::string& image = out.bytes;
  SampleLayout& layout = out.layout;
  image.resize(kSampleSize);
  // Filler without FF, so nothing but the placed marker looks like the settings block's run.
  std::mt19937 rng(0x5A17u);
  for (char& c : image) c = static_cast<char>(rng() % 0xFF);
  Writer w(image);
  w.Put(0, std::string("ZELVO SYNTHETIC SAMPLE IMAGE - NOT CAMERA FIRMWARE"));

  auto place = [&](SignatureId id, uint32_t at) {
    layout.signature_offset[static_cast<size_t>(id)] = at;
    return w.Put(at, signatures::SignatureBytes(id));
  };

  // Texts first, as images carry them near their start.
  uint32_t p = place(SignatureId::kVersion1, 0x00412);
  w.Put(p, std::string("V1.03.SZ 06/14/11 12:30:45 ZLV1.03I", 36));
  layout.version_text = "V1.03.S 06/14/11 12:30:45 V1.03.";
  p = place(SignatureId::kVersion2, 0x00A31);
  w.Put(p, std::string("2.0.7 11/11/2011 09:15:00 build 0047 release-Q", 47));
  p = place(SignatureId::kSensor, 0x01F07);
  // Name, zero padding, then L sixteen bytes behind the marker.
  p = w.Put(p, std::vector<uint8_t>{'O', 'V', '7', '6', '7', '0', 0, 0, 0, 0, 0, 0, 0});
  w.Put(p, std::vector<uint8_t>{0x01, 0x02, 0x03, 'L'});
  layout.sensor_text = "OV7670.......+OV OV7670 YUV";

  // Camera functions, spread over the image so that a lookup scans many chunks.
  p = place(SignatureId::kResolution1, 0x2F00A);
  w.Put(p, std::vector<uint8_t>{0x7F, 0xD0, 0x7E, 0x02});  // 720
  p = place(SignatureId::kResolution2, 0x30110);
  w.Put(p, std::vector<uint8_t>{0x7F, 0x40, 0x7E, 0x01});
  p = place(SignatureId::kResolution3, 0x31215);
  w.Put(p, std::vector<uint8_t>{0x7F, 0x80, 0x7E, 0x02});

  p = place(SignatureId::kFps, 0x6A3C1);
  // b0 b1, a skip region of ten steps of which two meet 32 (the second step's four skipped
  // bytes hold a 32 that is not examined), then b2 b3: 25 frames per second.
  p = w.Put(p, std::vector<uint8_t>{0x7D, 0x01});
  p = w.Put(p, std::vector<uint8_t>{0x10, 0x32, 0x32, 0xA0, 0xA1, 0xA2, 0x11, 0x12, 0x32, 0xB0,
                                    0xB1, 0xB2, 0xB3, 0x13, 0x14, 0x15, 0x16, 0x17});
  layout.fps_b2_position = p;
  w.Put(p, std::vector<uint8_t>{0x19, 0x12});

  p = place(SignatureId::kRotation, 0x8B777);
  w.Put(p, std::vector<uint8_t>{layout.rotation_b0, 0x7A, 0x1A, 0x7B});
  p = place(SignatureId::kExposure, 0x9C001);
  w.Put(p, std::vector<uint8_t>{layout.exposure_b0, 0xA4, 0x89, 0x96});
  p = place(SignatureId::kBrightness, 0xAD0F3);
  w.Put(p, std::vector<uint8_t>{static_cast<uint8_t>(layout.brightness), 0x56, 0x40, 0x57});

  // The settings block near the end: marker, 52 more block bytes, two checksum bytes.
  const uint32_t marker = 0xF1230;
  p = place(SignatureId::kSettingsBlock, marker);
  layout.block_position = p - 1;
  const std::vector<uint8_t> block = {
      0x01, 0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x03, 0x03, 0x00, 0x01, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x10, 0x20, 0x30, 0x40, 0x00, 0x50, 0x60, 0x70, 0x80, 0x00, 0x00};
  p = w.Put(p, block);
  uint32_t sum = 0;  // byte 0 of the block is the marker's 00
  for (uint8_t b : block) sum += b;
  layout.checksum_high = static_cast<uint8_t>(sum >> 8);
  layout.checksum_low = static_cast<uint8_t>(sum);
  w.Put(p, std::vector<uint8_t>{layout.checksum_high, layout.checksum_low});
  return out;
}

bool WriteSampleFirmware(const std::string& path, std::string* error) {
  const SampleFirmware firmware = MakeSampleFirmware();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(firmware.bytes.data(), static_cast<std::streamsize>(firmware.bytes.size()));
  if (file) file.close();
  if (!file) {
    if (error) {
      *error = "Cannot write \"" + path + "\": " + std::generic_category().message(errno);
    }
    return false;
  }
  return true;
}

}  // namespace sample
