/*
 * Checks the table of built-in signatures and the lookups over it. Each entry's hex text must be
 * well formed and unique, and its name and id must lead back to that same entry. Some entries must
 * spell known text. Any table signature marks a file as firmware, and a typed hex signature is
 * found together with the offset of its data, using files written to a temporary folder.
 */
#include "editor/functions/signature_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using signatures::SignatureId;

TEST(SignatureTable, EveryEntryIsWellFormedAndUnique) {
  // Two uppercase hex digits per byte, with bytes split by single spaces; lowercase digits or
  // doubled spaces fail the match.
  const std::regex pairs("^[0-9A-F]{2}( [0-9A-F]{2})*$");
  std::set<std::string> names, texts;
  for (const auto& s : signatures::SignatureTable()) {
    EXPECT_TRUE(std::regex_match(std::string(s.hex), pairs)) << s.name;
    // Each byte takes three characters except the last, which has no trailing space: "7F 40 7E" is
    // 8 characters, and (8 + 1) / 3 = 3 bytes.
    EXPECT_EQ(signatures::SignatureLength(s.id), (s.hex.size() + 1) / 3) << s.name;
    EXPECT_TRUE(names.insert(std::string(s.name)).second) << "duplicate " << s.name;
    EXPECT_TRUE(texts.insert(std::string(s.hex)).second) << "duplicate " << s.hex;
    // Lookups by name and by id must return the table's own entry, so addresses are compared
    // rather than contents.
    EXPECT_EQ(signatures::FindSignature(s.name), &s);
    EXPECT_EQ(&signatures::GetSignature(s.id), &s);
    EXPECT_FALSE(s.purpose.empty());
  }
  EXPECT_EQ(signatures::FindSignature("nothing"), nullptr);
}

TEST(SignatureTable, TextMarkersSpellTheirWords) {
  auto text = [](SignatureId id) {
    const auto bytes = signatures::SignatureBytes(id);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(text(SignatureId::kSensor), "SENSOR - ");
  EXPECT_EQ(text(SignatureId::kVersion1), "m_FAT32 ");
  EXPECT_EQ(text(SignatureId::kVersion2), "VERSION - ");
  // Nine 0xFF bytes and then one zero byte, built with std::string so the zero is kept as a byte
  // of the text.
  EXPECT_EQ(text(SignatureId::kSettingsBlock), std::string(9, '\xFF') + std::string(1, '\0'));
  for (SignatureId id : {SignatureId::kResolution1, SignatureId::kResolution2,
                         SignatureId::kResolution3, SignatureId::kFps, SignatureId::kRotation,
                         SignatureId::kExposure, SignatureId::kBrightness}) {
    // These ids spell no text; only their length of six bytes is pinned.
    EXPECT_EQ(signatures::SignatureLength(id), 6u) << signatures::GetSignature(id).name;
  }
  // The spaces are dropped, so 17 characters become 12.
  EXPECT_EQ(signatures::CompactHex("7F 40 7E 01 80 0A"), "7F407E01800A");
}

}  // namespace

// Whether a file can be a firmware at all: any one signature of the table is enough.
TEST(SignatureTable, AnySignatureTellsFirmwareFromOtherFiles) {
  testing_support::TempDir dir;
  struct Case {
    std::string name;
    std::string bytes;
    signatures::AnySignature expected;
  };
  std::vector<Case> cases = {
      {"empty", "", signatures::AnySignature::kNone},
      {"text", "a line of text, SENSOR without its dash\r\n", signatures::AnySignature::kNone},
  };
  // Every table signature is placed after other text, so it must be found inside a file and not
  // only at its start.
  for (const signatures::Signature& s : signatures::SignatureTable()) {
    const auto bytes = signatures::SignatureBytes(s.id);
    cases.push_back({std::string(s.name), "text before " + std::string(bytes.begin(), bytes.end()),
                     signatures::AnySignature::kFound});
  }
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(signatures::FindAnySignature(dir.Write(c.name + ".bin", c.bytes), &error), c.expected)
        << c.name;
    // A readable file without a signature gives kNone and no error text; only the missing file
    // below gives kError.
    EXPECT_TRUE(error.empty()) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_EQ(signatures::FindAnySignature(dir.File("missing.bin"), &error),
            signatures::AnySignature::kError);
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
}

// The lookup the window shows: where a signature typed as its label shows it starts, and where
// its data starts behind it; an unreadable image is an error, not an absent signature.
TEST(SignatureTable, HexLookupFindsTheSignatureAndItsDataOrSaysWhyNot) {
  testing_support::TempDir dir;
  const std::string image =
      dir.Write("fw.bin", std::string(100, '\0') + "\x7F\x40\x7E\x01\x80\x0A" + "data");
  const struct {
    const char* hex;
    int64_t offset;
    int64_t data;
  } cases[] = {
      {"7F 40 7E 01 80 0A", 100, 106},
      {"7F407E01800A", 100, 106},
      {"7E 01", 102, 104},
      {"11 73 F0 A2 02 1E", -1, -1},
  };
  // The spaced and compact forms find the same place, and data always starts at offset plus
  // signature length: the two-byte "7E 01" found at 102 has its data at 104.
  for (const auto& c : cases) {
    std::string error;
    const signatures::Found found = signatures::FindHexSignature(image, c.hex, nullptr, &error);
    EXPECT_EQ(found.offset, c.offset) << c.hex;
    EXPECT_EQ(found.data, c.data) << c.hex;
    EXPECT_TRUE(error.empty()) << c.hex << ": " << error;
  }

  // The search's progress may stop it: nothing is found then.
  int calls = 0;
  const auto stop = [&calls](int64_t, int64_t) {
    ++calls;
    return false;
  };
  // Two MiB of zeros come before the only match, so progress is reported before the match is
  // reached, and the callback's false ends the search with offset -1.
  const std::string large = dir.Write("large.bin", std::string(2 * 1024 * 1024, '\0') + "\x7E\x01");
  EXPECT_EQ(signatures::FindHexSignature(large, "7E 01", stop, nullptr).offset, -1);
  EXPECT_GT(calls, 0);

  // No file chosen is no signature; a named file that cannot be read is an error with its name.
  std::string error;
  // An empty file name gives -1 with no error text, unlike the unreadable file below, whose offset
  // is kLookupError.
  EXPECT_EQ(signatures::FindHexSignature("", "7E 01", nullptr, &error).offset, -1);
  EXPECT_TRUE(error.empty()) << error;
  const signatures::Found missing =
      signatures::FindHexSignature(dir.File("missing.bin"), "7E 01", nullptr, &error);
  EXPECT_EQ(missing.offset, signatures::kLookupError);
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
}
