/*
 * Checks the synthetic sample image against its own layout. The file written to disk must equal
 * the in-memory image. The editor's hex search must find each table signature at its recorded
 * offset and nowhere after it. The bytes behind the signatures must decode to the layout's values,
 * and writing into a missing folder must fail with a reason that names the file.
 */
#include "tools/sample_firmware.h"

#include <gtest/gtest.h>

#include "editor/functions/firmware_info_text.h"
#include "editor/search/find_in_file.h"
#include "testing/temp_dir.h"

namespace {

using signatures::SignatureId;

// The cast through uint8_t makes bytes of 0x80 and above compare as 128 to 255 rather than as
// negative chars.
uint8_t At(const std::string& image, uint32_t position) {
  return static_cast<uint8_t>(image[position]);
}

TEST(SampleFirmware, EverySignatureOccursOnceWhereTheLayoutSays) {
  testing_support::TempDir dir;
  const std::string file = dir.File("sample.bin");
  ASSERT_TRUE(sample::WriteSampleFirmware(file));
  const auto firmware = sample::MakeSampleFirmware();
  EXPECT_EQ(testing_support::ReadFileBytes(file), firmware.bytes);
  EXPECT_EQ(firmware.bytes.size(), sample::kSampleSize);
  for (const auto& s : signatures::SignatureTable()) {
    const uint32_t at = firmware.layout.Offset(s.id);
    // A search from 0 must stop at the layout's offset, so no filler run forms the signature
    // earlier.
    EXPECT_EQ(SearchEngine.FindInFile(file, s.hex, 0, kSearchHex, nullptr),
              static_cast<int32_t>(at))
        << s.name;
    // A search from one past the signature must find nothing, so it occurs only once.
    EXPECT_EQ(SearchEngine.FindInFile(file, s.hex, at + 1, kSearchHex, nullptr), -1) << s.name;
  }
}

TEST(SampleFirmware, ValuesBehindTheSignaturesDecodeAsTheLayoutSays) {
  const auto firmware = sample::MakeSampleFirmware();
  const auto& image = firmware.bytes;
  const auto& layout = firmware.layout;

  const uint32_t res = layout.DataPosition(SignatureId::kResolution1);
  // The bytes 7F D0 7E 02 give b1 = 0xD0 = 208 and b3 = 2, so 2 * 256 + 208 = 720.
  EXPECT_EQ(At(image, res + 3) * 256 + At(image, res + 1), layout.resolution);

  // Walk the frame-rate skip region: ten steps, a 32 passes over the four bytes behind it.
  uint32_t p = layout.DataPosition(SignatureId::kFps) + 2;
  int skipped = 0;
  // Trace: 10; then 32, which skips 32 A0 A1 A2; then 11 and 12; then 32, which skips B0 B1 B2 B3;
  // then 13 to 17. Ten steps plus eight skipped bytes end 20 bytes behind the signature, at 0x19 =
  // 25.
  for (int step = 0; step < 10; ++step) {
    if (At(image, p++) == 0x32) {
      p += 4;
      ++skipped;
    }
  }
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ(p, layout.fps_b2_position);
  EXPECT_EQ(p, layout.DataPosition(SignatureId::kFps) + 20);
  EXPECT_EQ(At(image, p), layout.fps);

  EXPECT_EQ(At(image, layout.DataPosition(SignatureId::kRotation)), layout.rotation_b0);
  EXPECT_EQ(At(image, layout.DataPosition(SignatureId::kExposure)), layout.exposure_b0);
  EXPECT_EQ(At(image, layout.DataPosition(SignatureId::kBrightness)), layout.brightness);

  const uint32_t sensor = layout.DataPosition(SignatureId::kSensor);
  // Six name bytes, seven zeros and three more bytes put 'L' at offset 16.
  EXPECT_EQ(At(image, sensor + 16), 'L');
  EXPECT_EQ(firmware_info::SensorText({image.begin() + sensor, image.begin() + sensor + 17}),
            layout.sensor_text);
  const uint32_t version = layout.DataPosition(SignatureId::kVersion1);
  EXPECT_EQ(firmware_info::VersionText({image.begin() + version, image.begin() + version + 36}),
            layout.version_text);

  // The block's 53 bytes start at the marker's 00; the two checksum bytes follow them.
  EXPECT_EQ(layout.block_position, layout.Offset(SignatureId::kSettingsBlock) + 9);
  // The sum starts at the signature's last byte and covers 53 bytes. It must be nonzero, so zero
  // checksum bytes cannot pass by accident.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 53; ++i) sum += At(image, layout.block_position + i);
  EXPECT_GT(sum, 0u);
  EXPECT_EQ(At(image, layout.block_position + 53), (sum >> 8) & 0xFF);
  EXPECT_EQ(At(image, layout.block_position + 54), sum & 0xFF);
  EXPECT_EQ(layout.checksum_high, (sum >> 8) & 0xFF);
  EXPECT_EQ(layout.checksum_low, sum & 0xFF);
}

TEST(SampleFirmware, WritingToAMissingFolderFailsWithAReason) {
  testing_support::TempDir dir;
  std::string error;
  // The folder "no/such" is never created, so opening the file fails.
  EXPECT_FALSE(sample::WriteSampleFirmware(dir.File("no/such/sample.bin"), &error));
  EXPECT_NE(error.find("sample.bin"), std::string::npos);
}

}  // namespace
