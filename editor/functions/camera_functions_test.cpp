/*
 * Tests for the camera setting tables and the file functions. Decode tests cover every preset, a
 * set of numeric cases and every b0 in both name tables. LocateBytes tests use an in-memory reader
 * over skip-region patterns. File tests write temporary images and check that ReadSetting and
 * WriteSetting agree on offsets and leave short, missing or locked images unchanged. Text tests
 * check that the hex write boxes, ByteText and BrightnessText agree with each other.
 */
#include "editor/functions/camera_functions.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif

#include "common/io/checked_io.h"
#include "testing/temp_dir.h"

namespace camera_functions {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Builds a byte string from small integers, so test images can list raw byte values.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

TEST(CameraFunctionDecodeTest, PresetsDecodeToTheirCaptions) {
  for (const FunctionLayout& layout : AllLayouts()) {
    for (const Preset& preset : layout.presets) {
      // A preset's own bytes must always decode to an in-range value. Otherwise the window would
      // show its own preset as invalid.
      const Decoded d = Decode(layout, preset.bytes, /*russian=*/true);
      EXPECT_TRUE(d.in_range) << preset.button;
      if (layout.group == Group::kExposition) {
        // Exposure names are longer than the captions; every preset has a name of its own.
        EXPECT_NE(d.text, kUnknownName.ru) << preset.button;
      } else {
        EXPECT_EQ(d.text, preset.caption) << preset.button;
      }
    }
  }
}

TEST(CameraFunctionDecodeTest, NumericValuesAndFrameRateRange) {
  struct Case {
    Group group;
    Bytes4 bytes;
    std::string text;
    bool in_range;
  };
  // 0xFF * 256 + 0xFF = 65535 shows that resolution has no upper limit. The FPS cases sit on both
  // sides of its limit of 33.
  const Case cases[] = {
      {Group::kResolution, {0x7F, 0xD0, 0x7E, 0x02}, "720", true},
      {Group::kResolution, {0x00, 0xFF, 0x00, 0xFF}, "65535", true},
      {Group::kFps, {0xAA, 0xBB, 32, 0x12}, "32", true},
      {Group::kFps, {0xAA, 0xBB, 33, 0x12}, "33", false},
      {Group::kFps, {0xAA, 0xBB, 200, 0x12}, "200", false},
      {Group::kBright, {10, 0x56, 0x40, 0x57}, "10", true},
      {Group::kBright, {255, 0, 0, 0}, "255", true},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(Layout(c.group), c.bytes, true);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.in_range, c.in_range) << c.text;
  }
}

TEST(CameraFunctionDecodeTest, NameTablesOverEveryByteInBothLanguages) {
  struct Known {
    Group group;
    uint8_t b0;
    const char* ru;
    const char* en;
  };
  const Known known[] = {
      {Group::kRotation, 0x07, "180%", "180%"},
      {Group::kRotation, 0x17, "<z>", "<z>"},
      {Group::kRotation, 0x27, "180%+<z>", "180%+<z>"},
      {Group::kRotation, 0x37, "обычно", "normally"},
      {Group::kExposition, 0x9A, "измененная 2(9A)", "modified 2(9A)"},
      {Group::kExposition, 0x8A, "измененная 1(8A)", "modified 1(8A)"},
      // Cyrillic С (U+0421) then a Latin A.
      {Group::kExposition, 0xCA,
       "обычно (\xD0\xA1"
       "A)",
       "usually (\xD0\xA1"
       "A)"},
  };
  // All 256 values of b0 are checked in both languages. Any byte missing from the known list must
  // give the "unknown" text.
  for (Group group : {Group::kRotation, Group::kExposition}) {
    for (int b0 = 0; b0 < 256; ++b0) {
      const char* ru = "не знаю";
      const char* en = "I do not know";
      for (const Known& k : known) {
        if (k.group == group && k.b0 == b0) {
          ru = k.ru;
          en = k.en;
        }
      }
      const Bytes4 bytes{static_cast<uint8_t>(b0), 1, 2, 3};
      EXPECT_EQ(Decode(Layout(group), bytes, true).text, ru) << b0;
      EXPECT_EQ(Decode(Layout(group), bytes, false).text, en) << b0;
    }
  }
}

// The skip region: its bytes (from P + 2) and where b2 then lies, relative to P.
TEST(CameraFunctionLayoutTest, FrameRateSkipRegionTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> region;
    int64_t b2;
  };
  // Sixty bytes of 0x32, so that all ten steps, each five bytes long, still stay inside the
  // region.
  std::vector<uint8_t> all_32(60, 0x32);
  std::vector<uint8_t> nested{0x32, 0x32, 0x32, 0x32, 0x32, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Traces for "two steps meet 32": step 1 at index 0 hits 0x32 and jumps to 5. Step 2 moves to 6.
  // Step 3 hits 0x32 at 6 and jumps to 11. Seven single steps end at 18, so b2 is at P + 2 + 18 =
  // P + 20. For "nested", 0 jumps to 5 and eight single steps end at 14, giving P + 16. The 0x32
  // bytes at 1 to 4 are never read.
  const Case cases[] = {
      {"no 32", std::vector<uint8_t>(10, 0), 12},
      {"two steps meet 32", {0x32, 1, 2, 3, 4, 5, 0x32, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}, 20},
      {"32 inside a skipped run is not examined", nested, 16},
      {"every step meets 32", all_32, 52},
  };
  for (const Case& c : cases) {
    const int64_t p = 100;
    auto read = [&](int64_t pos) -> std::optional<uint8_t> {
      const int64_t i = pos - (p + 2);
      // Offsets outside the region read as 0, not nullopt, so only the region's bytes affect the
      // walk.
      if (i < 0 || i >= static_cast<int64_t>(c.region.size())) return uint8_t{0};
      return c.region[static_cast<size_t>(i)];
    };
    auto places = LocateBytes(Layout(Group::kFps), p, read);
    ASSERT_TRUE(places) << c.name;
    EXPECT_EQ((*places)[0], p) << c.name;
    EXPECT_EQ((*places)[1], p + 1) << c.name;
    EXPECT_EQ((*places)[2], p + c.b2) << c.name;
    EXPECT_EQ((*places)[3], p + c.b2 + 1) << c.name;
  }
  // The other groups' bytes lie side by side; nothing is read to place them.
  auto none = [](int64_t) -> std::optional<uint8_t> { return std::nullopt; };
  auto places = LocateBytes(Layout(Group::kBright), 7, none);
  ASSERT_TRUE(places);
  EXPECT_EQ(*places, (std::array<int64_t, 4>{7, 8, 9, 10}));
}

TEST(CameraFunctionLayoutTest, EachGroupShowsItsFirstSignatureInItsLabel) {
  for (const FunctionLayout& layout : AllLayouts()) {
    ASSERT_FALSE(layout.signatures.empty());
    EXPECT_EQ(signatures::GetSignature(layout.signatures.front()).label,
              std::string(layout.prefix) + "Label");
    // Every signature is six bytes long. The frame-rate image below relies on this, because P
    // follows the six signature bytes.
    for (auto id : layout.signatures) EXPECT_EQ(signatures::SignatureLength(id), 6u);
  }
  EXPECT_EQ(Layout(Group::kResolution).signatures.size(), 3u);
}

// A frame-rate record at P = 6 whose skip region meets 32 twice: b2, b3 at P + 20, P + 21.
std::string FrameRateImage() {
  std::string image = Bytes({0x70, 0x04, 0x7D, 0x01, 0x80, 0x02});  // signature
  image += Bytes({0x7D, 0x01});                                     // b0 b1
  // The walk from offset 8: 0x32 jumps to 13. The bytes at 13 and 14 are 0, reaching 15. The 0x32
  // there jumps to 20. Six single steps then end at 26. So b2 and b3 are at 26 and 27, P + 20 and
  // P + 21.
  image += Bytes({0x32, 0x32, 0x32, 0x32, 0x32, 0, 0, 0x32, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0});
  image += Bytes({25, 0x12});  // b2 b3
  image += Bytes({0xEE, 0xEE, 0xEE});
  return image;
}

TEST(CameraFunctionFileTest, FrameRateReadAndWriteWalkTheSameRegion) {
  TempDir dir;
  const std::string original = FrameRateImage();
  const std::string path = dir.Write("fw.bin", original);
  const FunctionLayout& fps = Layout(Group::kFps);

  IoResult read = ReadSetting(path, fps, 6);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.bytes, (Bytes4{0x7D, 0x01, 25, 0x12}));

  // The write must change offsets 6 and 7 and the walked 26 and 27. The 0x1F written to b2 then
  // reads back as "31".
  IoResult written = WriteSetting(path, fps, 6, {0xE4, 0xFD, 0x1F, 0x12});
  ASSERT_TRUE(written.ok) << written.error;
  std::string expected = original;
  expected[6] = '\xE4';
  expected[7] = '\xFD';
  expected[26] = '\x1F';
  expected[27] = '\x12';
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_EQ(Decode(fps, ReadSetting(path, fps, 6).bytes, true).text, "31");
}

TEST(CameraFunctionFileTest, WriteChangesOnlyTheFourBytes) {
  TempDir dir;
  std::string original(64, '\x5A');
  const std::string path = dir.Write("fw.bin", original);
  IoResult r = WriteSetting(path, Layout(Group::kResolution), 20, {0x7F, 0xD0, 0x7E, 0x02});
  ASSERT_TRUE(r.ok) << r.error;
  std::string expected = original;
  // Every byte outside 20 to 23 must keep its 0x5A.
  expected.replace(20, 4, Bytes({0x7F, 0xD0, 0x7E, 0x02}));
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(CameraFunctionFileTest, ShortOrMissingImagesFailWithoutWriting) {
  TempDir dir;
  struct Case {
    const char* name;
    Group group;
    std::string image;
    int64_t p;
  };
  // 20 bytes end at offset 19, inside the region, so the walk runs out. 27 bytes leave b2 at 26
  // but not b3 at 27.
  std::string short_region = FrameRateImage().substr(0, 20);  // ends inside the skip region
  std::string ends_before_b3 = FrameRateImage().substr(0, 27);
  const Case cases[] = {
      {"bytes run past the end", Group::kRotation, std::string(10, '\1'), 8},
      {"frame-rate region cut short", Group::kFps, short_region, 6},
      {"frame-rate b3 missing", Group::kFps, ends_before_b3, 6},
      {"no position", Group::kBright, std::string(10, '\1'), -1},
  };
  for (const Case& c : cases) {
    // Each case rewrites the same file, so the final check compares against exactly that case's
    // image.
    const std::string path = dir.Write("short.bin", c.image);
    IoResult read = ReadSetting(path, Layout(c.group), c.p);
    EXPECT_FALSE(read.ok) << c.name;
    IoResult write = WriteSetting(path, Layout(c.group), c.p, {1, 2, 3, 4});
    EXPECT_FALSE(write.ok) << c.name;
    // Each failure message must name the image's path, and the file must keep its bytes.
    EXPECT_NE(write.error.find(path), std::string::npos) << write.error;
    EXPECT_EQ(ReadFileBytes(path), c.image) << c.name;
  }
  IoResult missing = ReadSetting(dir.File("none.bin"), Layout(Group::kBright), 0);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("none.bin"), std::string::npos);
}

// Another program holds the image: an exclusive flock here; on Windows the lock that every
// writer of ours takes (LockFileEx), as another copy of the editor holds it.
TEST(CameraFunctionFileTest, ImageHeldByAnotherProgramIsReadButNotTouched) {
  TempDir dir;
  const std::string image(32, '\x11');
  const std::string path = dir.Write("locked.bin", image);
#ifdef _WIN32
  zelvo::io::InputFile holder;
  ASSERT_TRUE(holder.Open(path));
  ASSERT_TRUE(holder.TryLock());
#else
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
#endif
  IoResult read = ReadSetting(path, Layout(Group::kBright), 4);
  IoResult write = WriteSetting(path, Layout(Group::kBright), 4, {1, 2, 3, 4});
#ifdef _WIN32
  holder.Close();
#else
  ::close(fd);
#endif
  EXPECT_TRUE(read.ok) << read.error;  // reading opens read-only and takes no lock
  EXPECT_FALSE(write.ok);
  EXPECT_NE(write.error.find("in use"), std::string::npos) << write.error;
  EXPECT_EQ(ReadFileBytes(path), image);
  // Once the holder lets go, the same write succeeds, so the earlier failure came only from the
  // lock.
  EXPECT_TRUE(WriteSetting(path, Layout(Group::kBright), 4, {1, 2, 3, 4}).ok);  // lock released
}

TEST(CameraFunctionTextTest, WriteBoxesAcceptOnlyOneByte) {
  struct Case {
    const char* text;
    std::optional<uint8_t> value;
  };
  // One or two digits in either case are accepted, as are leading zeros and surrounding blanks.
  // Values over FF, prefixes, signs, blanks between digits and empty text are rejected.
  const Case cases[] = {
      {"00", 0x00},         {"0A", 0x0A},          {"a", 0x0A},           {"ff", 0xFF},
      {" 7F ", 0x7F},       {"00FF", 0xFF},        {"100", std::nullopt}, {"1FF", std::nullopt},
      {"", std::nullopt},   {"  ", std::nullopt},  {"G1", std::nullopt},  {"0x7F", std::nullopt},
      {"-1", std::nullopt}, {"$7F", std::nullopt}, {"7 F", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseWriteBox(c.text), c.value) << '"' << c.text << '"';
}

TEST(CameraFunctionTextTest, ByteAndBrightnessTexts) {
  // Round trip over every byte: ByteText always gives two digits, BrightnessText drops the leading
  // zero below 16, and ParseWriteBox reads both forms back.
  for (int v = 0; v < 256; ++v) {
    const std::string two = ByteText(static_cast<uint8_t>(v));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(ParseWriteBox(two), v);
    EXPECT_EQ(ParseWriteBox(BrightnessText(v)), v);
    EXPECT_EQ(BrightnessText(v).size(), v < 16 ? 1u : 2u);
  }
  EXPECT_EQ(BrightnessText(10), "A");
  EXPECT_EQ(BrightnessText(171), "AB");
}

}  // namespace
}  // namespace camera_functions
