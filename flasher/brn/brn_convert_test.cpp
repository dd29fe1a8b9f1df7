/*
 * Tests the raw-dump-to-BRN conversion on disk and in memory, the streamed read-back, and the way
 * back from BRN to raw dump. Dumps and expected files come from the brn_fixture builders;
 * SmallDump is the worked example used throughout. File tests run in a temporary directory and
 * check both the result and the log lines through RecordingLog. The streamed test replays each
 * case in several piece sizes and compare-buffer sizes against the plain in-memory conversion.
 */
#include "flasher/brn/brn_convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "flasher/brn/brn_layout.h"
#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

using brn_fixture::BuildExpectedBrn;
using brn_fixture::BuildRawDump;
using brn_fixture::PatternBytes;
using brn_fixture::RawDumpParts;
using brn_fixture::SmallDump;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using testing_support::RecordingLog;
using testing_support::TempDir;

// Reads a big-endian field from the file text so the test checks byte order independently of the
// code under test.
uint32_t Be32At(const std::string& s, size_t at) {
  return uint32_t{uint8_t(s[at])} << 24 | uint32_t{uint8_t(s[at + 1])} << 16 |
         uint32_t{uint8_t(s[at + 2])} << 8 | uint8_t(s[at + 3]);
}
uint16_t Be16At(const std::string& s, size_t at) {
  return static_cast<uint16_t>(uint8_t(s[at]) << 8 | uint8_t(s[at + 1]));
}
// Overwrites a big-endian field in place, used to corrupt single header or table fields.
void PutBe32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

class ConvertRawToBrnTest : public ::testing::Test {
 protected:
  // The dump is always written to FW.bin.raw and converted to brn_path_. An fw_id of 256 matches
  // what BuildExpectedBrn is given in the checks.
  int Convert(const std::string& raw_bytes, uint16_t fw_id = 256) {
    return ConvertRawToBrn(dir_.Write("FW.bin.raw", raw_bytes), brn_path_, fw_id, services_);
  }

  TempDir dir_;
  std::string brn_path_ = dir_.File("FW.bin.raw.brn");
  RecordingLog services_;
};

TEST_F(ConvertRawToBrnTest, WorkedExampleLaysOutHeaderTableAndData) {
  // SmallDump has section 1 with resources of 100 and 50 bytes, section 2 with one of 10 bytes,
  // and a 4096-byte image.
  RawDumpParts parts = SmallDump();
  parts.raw_entry_offset = 0xDEADBEEF;  // unused in a raw dump
  ASSERT_EQ(Convert(BuildRawDump(parts)), 0);
  EXPECT_THAT(services_.log(), ElementsAre("  CORVANE Q960 BRN Header ..."));

  const std::string brn = dir_.Read("FW.bin.raw.brn");
  // 74 bytes of header, table and marker, 160 resource bytes, 4096 image bytes and the 2-byte end
  // marker give 4332.
  ASSERT_EQ(brn.size(), 4332u);
  EXPECT_EQ(brn.substr(0, 16), std::string("CORVANE Q960\0\0\0\0", 16));
  EXPECT_EQ(Be32At(brn, 16), 2u);    // A1
  EXPECT_EQ(Be32At(brn, 20), 1u);    // A2
  EXPECT_EQ(Be32At(brn, 24), 150u);  // D1
  EXPECT_EQ(Be32At(brn, 28), 10u);   // D2
  struct {
    uint16_t id;
    uint32_t offset, size;
  } want[] = {{1, 74, 100}, {128, 174, 50}, {31, 224, 10}, {256, 234, 4096}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Be16At(brn, 32 + 10 * i), want[i].id) << i;
    EXPECT_EQ(Be32At(brn, 34 + 10 * i), want[i].offset) << i;
    EXPECT_EQ(Be32At(brn, 38 + 10 * i), want[i].size) << i;
  }
  // The bytes right behind the four 10-byte entries, at 32 + 40, are compared literally.
  EXPECT_EQ(brn.substr(72, 2), "\x24\x6D");
  EXPECT_EQ(brn.substr(74, 100), parts.section1[0].bytes);
  EXPECT_EQ(brn.substr(174, 50), parts.section1[1].bytes);
  EXPECT_EQ(brn.substr(224, 10), parts.section2[0].bytes);
  EXPECT_EQ(brn.substr(234, 4096), parts.image);
  EXPECT_EQ(brn.substr(4330), "\x7F\x7E");
  EXPECT_EQ(brn, BuildExpectedBrn(parts, 256));

  // A watcher sees the file's bytes in their order as they are written.
  StringSink watch;
  ASSERT_EQ(
      ConvertRawToBrn(dir_.File("FW.bin.raw"), dir_.File("again.brn"), 256, services_, &watch), 0);
  EXPECT_EQ(watch.bytes(), brn);
}

TEST_F(ConvertRawToBrnTest, DumpWithoutSectionsBecomesTheBareImage) {
  // Size 0 checks that an empty image still converts, giving an empty BRN file.
  for (size_t image_size : {0, 1, 4096}) {
    RecordingLog services;
    RawDumpParts parts;
    parts.image = PatternBytes(image_size, 9);
    parts.with_sections = false;
    const std::string raw = BuildRawDump(parts);
    ASSERT_EQ(raw.size(), image_size + 4);
    ASSERT_EQ(ConvertRawToBrn(dir_.Write("plain.raw", raw), brn_path_, 256, services), 0);
    EXPECT_THAT(services.log(), ElementsAre("  No Header ...")) << image_size;
    EXPECT_EQ(dir_.Read("FW.bin.raw.brn"), parts.image) << image_size;
  }
}

TEST_F(ConvertRawToBrnTest, RefusesDumpsThatDoNotTileExactly) {
  const std::string good = BuildRawDump(SmallDump());
  RawDumpParts no_sections;
  no_sections.image = "abcdef";
  no_sections.with_sections = false;
  const std::string plain = BuildRawDump(no_sections);

  // 4 + 4096 is where section 1 begins in the dump. Its count field is there, and its byte size
  // follows 4 bytes later.
  std::string count_too_big = good;  // A1 claims more entries than B1 has room for
  PutBe32(&count_too_big, 4 + 4096, 0xFFFFFFFF);
  std::string huge_section = good;  // B1 points far past the end
  PutBe32(&huge_section, 4 + 4096 + 4, 0xFFFFFFF0);
  std::string sizes_off = good;  // first entry one byte larger than its data allows
  // The first entry's size field lies 6 bytes into the table, behind the 2-byte id and the 4-byte
  // offset.
  PutBe32(&sizes_off, 4 + 4096 + 8 + 6, 101);
  std::string huge_image = good;
  PutBe32(&huge_image, 0, 0xFFFFFFFF);
  // The cut ends right after section 1's data and its 2-byte trailer.
  const std::string section1_only = good.substr(0, 4 + 4096 + 8 + 20 + 150 + 2);

  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"empty", ""},
      {"three bytes", "\0\0\0"},
      {"image cut short", plain.substr(0, plain.size() - 1)},
      {"image plus one byte", plain + "x"},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte long", good + "x"},
      {"count beyond section", count_too_big},
      {"section beyond file", huge_section},
      {"entry sizes off", sizes_off},
      {"image length beyond file", huge_image},
      {"section 2 missing", section1_only},
  };
  for (const auto& c : cases) {
    RecordingLog services;
    // An existing BRN file is put in place first, to show that a refused dump never touches it.
    dir_.Write("FW.bin.raw.brn", "older BRN");
    EXPECT_EQ(ConvertRawToBrn(dir_.Write("FW.bin.raw", c.raw), brn_path_, 256, services), 2)
        << c.name;
    EXPECT_THAT(services.log(), ElementsAre(StartsWith("  Raw dump refused: "))) << c.name;
    EXPECT_EQ(dir_.Read("FW.bin.raw.brn"), "older BRN") << c.name;
  }
}

// The layout only asks that entries fit their section; a camera may leave unused bytes in it.
TEST_F(ConvertRawToBrnTest, EntriesThatLeaveRoomInTheirSectionKeepTheirBytes) {
  const RawDumpParts parts = SmallDump();
  const std::string expected = BuildExpectedBrn(parts, 256);
  const std::string good = BuildRawDump(parts);
  const size_t section1 = 4 + 4096, data1_end = section1 + 8 + 20 + 150;
  struct Case {
    const char* name;
    size_t extra;  // unused bytes at the end of section 1's data
  } cases[] = {{"no alignment fits: packed at the start", 7}, {"room for one more", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string raw = good;
    raw.insert(data1_end, std::string(c.extra, '\xEE'));
    // The section's size field is raised by the inserted bytes, so the dump stays consistent
    // except for the unused room.
    PutBe32(&raw, section1 + 4, static_cast<uint32_t>(20 + 150 + c.extra));
    std::string brn;
    ASSERT_EQ(ConvertRawToBrn(raw, 256, &brn), 0);
    EXPECT_EQ(brn, expected);
  }
}

TEST_F(ConvertRawToBrnTest, PathFailuresGiveTwo) {
  const std::string raw = dir_.Write("FW.bin.raw", BuildRawDump(SmallDump()));
  EXPECT_EQ(ConvertRawToBrn("", brn_path_, 256, services_), 2);
  EXPECT_EQ(ConvertRawToBrn(raw, "", 256, services_), 2);
  EXPECT_EQ(ConvertRawToBrn(dir_.File("missing.raw"), brn_path_, 256, services_), 2);
  // A directory passed as the raw dump must be refused as well.
  EXPECT_EQ(ConvertRawToBrn(dir_.path().string(), brn_path_, 256, services_), 2);
  EXPECT_EQ(ConvertRawToBrn(raw, dir_.File("no/such/folder.brn"), 256, services_), 2);
  // Converting onto itself would truncate the dump before reading it.
  EXPECT_EQ(ConvertRawToBrn(raw, raw, 256, services_), 2);
  EXPECT_EQ(dir_.Read("FW.bin.raw"), BuildRawDump(SmallDump()));
  // No failure, including the same-path one, may leave a BRN file behind.
  EXPECT_FALSE(std::filesystem::exists(brn_path_));
}

RawDumpParts ManyEntries() {
  RawDumpParts parts;
  // The image size is 1.5 MiB plus 7, which is not a multiple of the 1 MiB copy buffer, so the
  // last copy is partial.
  parts.image = PatternBytes(3 * 1024 * 1024 / 2 + 7, 5);  // crosses the copy buffer
  for (uint32_t i = 0; i < 7000; ++i) {                    // crosses the table read buffer
    // The sizes cycle through 0 to 3, so zero-length resources appear among the 7000.
    parts.section1.push_back({static_cast<uint16_t>(i), PatternBytes(i % 4, i)});
  }
  parts.section2 = {{300, ""}, {200, PatternBytes(70000, 6)}};
  return parts;
}

// The BRN file of a read-back streamed as the dump arrives, against the conversion of the whole
// dump: the same file and log line where the dump lays out as the burnt file foretold, nothing
// left behind where it does not, and every difference from the burnt file found.
TEST(StreamedBrnTest, GivesTheConvertersFileOrLeavesTheDumpToIt) {
  const RawDumpParts parts = SmallDump();
  const std::string raw = BuildRawDump(parts);
  const std::string brn = BuildExpectedBrn(parts, 256);
  // XOR with 0x40 changes exactly one byte while keeping the length.
  auto flipped = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x40);
    return s;
  };
  // Resource 2 of section 1 placed on a multiple of 32: the BRN file packs it.
  std::string padded = raw;
  const size_t section1 = 4 + parts.image.size(), data1 = section1 + 8 + 20;
  // The second resource moves from data offset 100 to 128, a multiple of 32, with the section size
  // grown by the 28 padding bytes.
  padded.insert(data1 + 100, std::string(28, '\xEE'));
  PutBe32(&padded, section1 + 4, 20 + 178);
  RawDumpParts bare = parts;
  bare.with_sections = false;
  RawDumpParts bigger = parts;
  // One more byte in section 2 moves the image in the BRN file, so the prediction made from the
  // burnt file no longer holds.
  bigger.section2[0].bytes += "x";

  enum Expect { kSame, kDiffers, kConvert };
  struct Case {
    const char* name;
    std::string raw;
    std::string burnt;  // empty: no burnt file
    Expect expect;
  } cases[] = {
      {"what was burnt", raw, brn, kSame},
      {"resources padded by the camera", padded, brn, kSame},
      {"a bare image", BuildRawDump(bare), parts.image, kSame},
      {"an image byte differs", flipped(raw, 4 + 1000), brn, kDiffers},
      {"the last image byte differs", flipped(raw, 4 + parts.image.size() - 1), brn, kDiffers},
      {"a resource byte differs", flipped(raw, data1 + 3), brn, kDiffers},
      {"an entry id differs", flipped(raw, section1 + 8 + 1), brn, kDiffers},
      {"the burnt file is a byte longer", raw, brn + "x", kConvert},
      {"sections where a bare image was burnt", raw, parts.image, kConvert},
      {"a larger resource moves the image", BuildRawDump(bigger), brn, kConvert},
      {"another image length", raw, BuildExpectedBrn(bare, 256) + "x", kConvert},
      {"no burnt file", raw, "", kConvert},
      {"a burnt file that is no BRN file", raw, "CORVANE Q960 and nothing else", kConvert},
  };
  for (const Case& c : cases) {
    std::string converted;
    ASSERT_EQ(ConvertRawToBrn(c.raw, 256, &converted), 0) << c.name;
    // Pieces of 1 and 3 bytes split the 4-byte length field and cross every boundary. The
    // whole-dump piece takes everything in one call.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{1000}, c.raw.size()}) {
      // A 7-byte compare buffer makes Compare loop many times within each piece.
      for (size_t compare_buffer : {size_t{7}, size_t{1} << 16}) {
        SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece) + ", compared " +
                     std::to_string(compare_buffer) + " at a time");
        TempDir dir;
        const std::string burnt_path = dir.File("FW.bin");
        if (!c.burnt.empty()) dir.Write("FW.bin", c.burnt);
        const std::string raw_path = dir.Write("FW.bin.raw", c.raw);
        const std::string brn_path = dir.File("FW.bin.raw.brn");
        std::vector<uint8_t> buffer(compare_buffer);
        StreamedBrn streamed;
        const bool began = streamed.Begin(burnt_path, brn_path, c.raw.size(), buffer);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.raw.data());
        for (size_t at = 0; at < c.raw.size(); at += piece) {
          streamed.Take(at, {bytes + at, std::min(piece, c.raw.size() - at)});
          // Waits are mixed in at a few offsets so that both Flush paths run during streaming.
          streamed.Flush(at % 2000 == 0);
        }
        auto dump = FileSource::Open(raw_path);
        ASSERT_TRUE(dump);
        RecordingLog log;
        const StreamedBrn::Outcome outcome = streamed.Finish(*dump, 256, log);
        if (c.expect == kConvert) {
          EXPECT_EQ(outcome, StreamedBrn::Outcome::kConvertInstead);
          EXPECT_THAT(log.log(), ::testing::IsEmpty());
          // Nothing of it stays: no BRN file, no half-written one beside it.
          size_t files = 0;
          for ([[maybe_unused]] const auto& entry :
               std::filesystem::directory_iterator(dir.path())) {
            ++files;
          }
          EXPECT_EQ(files, c.burnt.empty() ? 1u : 2u);
          continue;
        }
        EXPECT_TRUE(began);
        ASSERT_EQ(outcome, StreamedBrn::Outcome::kWritten);
        // A kept streamed file must equal the in-memory conversion byte for byte, even when it
        // differs from the burnt file.
        EXPECT_EQ(dir.Read("FW.bin.raw.brn"), converted);
        EXPECT_THAT(log.log(),
                    ElementsAre(c.burnt == parts.image ? "  No Header ..."
                                                       : "  CORVANE Q960 BRN Header ..."));
        EXPECT_EQ(streamed.Compared(), c.expect == kSame ? 0 : 1);
        EXPECT_EQ(streamed.brn_size(), converted.size());
        EXPECT_EQ(streamed.burnt_size(), c.burnt.size());
      }
    }
  }
}

TEST(BrnRoundTripTest, RawToBrnToRaw) {
  RawDumpParts small = SmallDump();
  // RawFromBrn brings trailers back as zeros, so only zeroed trailers can round-trip exactly.
  small.trailer1 = small.trailer2 = std::string(2, '\0');
  RawDumpParts empty_sections;
  empty_sections.image = "img";
  RawDumpParts image_only;
  image_only.image = PatternBytes(100, 7);
  image_only.with_sections = false;
  RawDumpParts zero_length_resource;
  zero_length_resource.image = PatternBytes(16, 8);
  // Section 2 holds an empty resource and a 1-byte one with id 0.
  zero_length_resource.section2 = {{129, ""}, {0, "z"}};
  struct Case {
    const char* name;
    RawDumpParts parts;
    uint16_t fw_id;
  } cases[] = {{"worked example", small, 256},
               {"empty sections", empty_sections, 256},
               {"image only", image_only, 256},
               {"zero-length resource", zero_length_resource, 5},
               {"many entries", ManyEntries(), 0xFFFF}};
  for (const auto& c : cases) {
    TempDir dir;
    RecordingLog services;
    const std::string raw = BuildRawDump(c.parts);
    const std::string expected = BuildExpectedBrn(c.parts, c.fw_id);
    ASSERT_EQ(ConvertRawToBrn(dir.Write("x.raw", raw), dir.File("x.brn"), c.fw_id, services), 0)
        << c.name;
    const std::string brn = dir.Read("x.brn");
    // EXPECT_TRUE is used instead of EXPECT_EQ, which keeps multi-megabyte strings out of the
    // failure message.
    EXPECT_TRUE(brn == expected) << c.name;
    std::string in_memory;
    EXPECT_EQ(ConvertRawToBrn(raw, c.fw_id, &in_memory), 0) << c.name;
    EXPECT_TRUE(in_memory == expected) << c.name;
    std::string back;
    ASSERT_EQ(RawFromBrn(brn, &back), 0) << c.name;
    EXPECT_TRUE(back == raw) << c.name;
  }
}

TEST(BrnRoundTripTest, RawFromBrnRefusesMalformedFiles) {
  const std::string good = BuildExpectedBrn(SmallDump(), 256);
  auto with = [&](size_t at, uint32_t v) {
    std::string s = good;
    PutBe32(&s, at, v);
    return s;
  };
  std::string no_table_marker = good;
  // Offset 72 is the first byte of the table end marker.
  no_table_marker[72] = 0;
  std::string no_end_marker = good;
  no_end_marker.back() = 0;
  // Moves ten bytes from section 2 into section 1: entries still chain, sections do not fit.
  std::string sections_swapped = with(24, 160);
  PutBe32(&sections_swapped, 28, 0);
  struct Case {
    const char* name;
    std::string brn;
  } cases[] = {
      {"header cut", good.substr(0, 31)},
      {"no table marker", no_table_marker},
      {"no end marker", no_end_marker},
      {"entry offset off", with(44, 175)},
      {"image longer than file", with(68, 4097)},
      {"extra byte", good.substr(0, good.size() - 2) + "x\x7F\x7E"},
      {"sections do not fit their data", sections_swapped},
      {"huge entry count", with(16, 0xFFFFFFFF)},
  };
  for (const auto& c : cases) {
    // The output must stay unchanged whenever the result is 2.
    std::string raw = "untouched";
    EXPECT_EQ(RawFromBrn(c.brn, &raw), 2) << c.name;
    EXPECT_EQ(raw, "untouched") << c.name;
  }
}

TEST(BrnRoundTripTest, DataWithoutMagicIsABareImage) {
  std::string raw;
  ASSERT_EQ(RawFromBrn("CORVANE", &raw), 0);
  // Seven bytes without the magic give a dump with length 7 followed by those bytes.
  EXPECT_EQ(raw, std::string("\0\0\0\7CORVANE", 11));
  ASSERT_EQ(RawFromBrn("", &raw), 0);
  // Empty data gives just a zero length field.
  EXPECT_EQ(raw, std::string(4, '\0'));
}

}  // namespace
}  // namespace ostrel
