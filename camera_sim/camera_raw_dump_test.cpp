// The camera's raw dump against the flasher's converter: two writings of one layout that must
// agree, in every form a camera may give.
#include "camera_sim/camera_raw_dump.h"

#include <gtest/gtest.h>

#include "flasher/brn/brn_convert.h"
#include "testing/raw_dump_builder.h"

namespace ostrel {
namespace {

namespace fx = brn_fixture;

// Checks CameraRawDump against the flasher's ConvertRawToBrn and the brn_fixture builders. A
// packed dump of a BRN with fill behind it must equal the fixture's raw dump, every style and
// alignment must convert back to the exact BRN, padded and trailer forms must really differ from
// the packed one, and malformed input must come back as a length-prefixed image. Each test varies
// the parts given by SmallDump.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string Dump(const std::string& burnt, RawDumpStyle style, uint32_t alignment = 16) {
  const std::vector<uint8_t> raw = CameraRawDump(Bytes(burnt), {style, alignment});
  return {raw.begin(), raw.end()};
}

TEST(CameraRawDumpTest, PackedDumpIsTheLayoutByTheBook) {
  fx::RawDumpParts parts = fx::SmallDump();
  // The packed style writes two zero bytes to close each section, so the expected dump's trailers
  // are zeroed to match.
  parts.trailer1 = parts.trailer2 = std::string(2, '\0');
  const std::string brn = fx::BuildExpectedBrn(parts, 256);
  // The burn fills up to whole blocks; the fill is not part of the firmware.
  EXPECT_EQ(Dump(brn + std::string(300, '\0'), RawDumpStyle::kPacked), fx::BuildRawDump(parts));
}

TEST(CameraRawDumpTest, EveryFormConvertsBackToTheBurntFile) {
  struct Case {
    const char* name;
    fx::RawDumpParts parts;
    RawDumpStyle style;
    uint32_t alignment;
  };
  fx::RawDumpParts odd = fx::SmallDump();
  odd.section1 = {
      {1, fx::PatternBytes(1, 5)}, {2, fx::PatternBytes(33, 6)}, {3, fx::PatternBytes(64, 7)}};
  fx::RawDumpParts empty_sections = fx::SmallDump();
  // With both sections empty only the image entry remains; the padded dump then writes zero counts
  // and lengths for each section.
  empty_sections.section1.clear();
  empty_sections.section2.clear();
  const Case cases[] = {
      {"packed", fx::SmallDump(), RawDumpStyle::kPacked, 16},
      {"trailer", fx::SmallDump(), RawDumpStyle::kTrailer, 16},
      {"padded 16", fx::SmallDump(), RawDumpStyle::kPadded, 16},
      {"padded 4 odd sizes", odd, RawDumpStyle::kPadded, 4},
      {"padded 512 odd sizes", odd, RawDumpStyle::kPadded, 512},
      {"padded, no resources", empty_sections, RawDumpStyle::kPadded, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string brn = fx::BuildExpectedBrn(c.parts, 256);
    // The 100 fill bytes behind the file stand for a burn's block fill, which CameraRawDump must
    // drop.
    const std::string raw = Dump(brn + std::string(100, '\0'), c.style, c.alignment);
    std::string back;
    // The flasher's converter must succeed and give back the burnt file byte for byte, without the
    // fill.
    ASSERT_EQ(ConvertRawToBrn(raw, 256, &back), 0);
    EXPECT_EQ(back, brn);
  }
}

TEST(CameraRawDumpTest, PaddedAndTrailerFormsDifferFromThePackedOne) {
  const std::string brn = fx::BuildExpectedBrn(fx::SmallDump(), 256);
  const std::string packed = Dump(brn, RawDumpStyle::kPacked);
  const std::string trailer = Dump(brn, RawDumpStyle::kTrailer);
  const std::string padded = Dump(brn, RawDumpStyle::kPadded, 16);
  // The trailer form changes only the two closing bytes of each section, so the sizes match while
  // the contents differ.
  ASSERT_EQ(trailer.size(), packed.size());
  EXPECT_NE(trailer, packed);
  // 100 and 50 bytes padded to 112 and 64, 10 to 16: 32 more bytes.
  EXPECT_EQ(padded.size(), packed.size() + 32);
}

TEST(CameraRawDumpTest, AnythingButAWellFormedBrnComesBackAsTheImageAlone) {
  std::string brn = fx::BuildExpectedBrn(fx::SmallDump(), 256);
  std::string broken_end = brn;
  // Zeroing the last byte breaks the 7F 7E end marker.
  broken_end[broken_end.size() - 1] = 0;
  std::string broken_table = brn;
  broken_table[32 + 5] ^= 1;  // the first entry's offset
  for (const std::string& burnt :
       {std::string("plain image"), broken_end, broken_table, brn.substr(0, 40)}) {
    // The padded style is used to show that style has no effect on input that is not a well-formed
    // BRN.
    const std::string raw = Dump(burnt, RawDumpStyle::kPadded);
    std::string expected;
    // Expected: the input's length as four big-endian bytes, then the input unchanged.
    fx::AppendBe(&expected, burnt.size(), 4);
    EXPECT_EQ(raw, expected + burnt);
  }
}

}  // namespace
}  // namespace ostrel
