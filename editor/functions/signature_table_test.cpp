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
  const std::regex pairs("^[0-9A-F]{2}( [0-9A-F]{2})*$");
  std::set<std::string> names, texts;
  for (const auto& s : signatures::SignatureTable()) {
    EXPECT_TRUE(std::regex_match(std::string(s.hex), pairs)) << s.name;
    EXPECT_EQ(signatures::SignatureLength(s.id), (s.hex.size() + 1) / 3) << s.name;
    EXPECT_TRUE(names.insert(std::string(s.name)).second) << "duplicate " << s.name;
    EXPECT_TRUE(texts.insert(std::string(s.hex)).second) << "duplicate " << s.hex;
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
  EXPECT_EQ(text(SignatureId::kSettingsBlock), std::string(9, '\xFF') + std::string(1, '\0'));
  for (SignatureId id : {SignatureId::kResolution1, SignatureId::kResolution2,
                         SignatureId::kResolution3, SignatureId::kFps, SignatureId::kRotation,
                         SignatureId::kExposure, SignatureId::kBrightness}) {
    EXPECT_EQ(signatures::SignatureLength(id), 6u) << signatures::GetSignature(id).name;
  }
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
  for (const signatures::Signature& s : signatures::SignatureTable()) {
    const auto bytes = signatures::SignatureBytes(s.id);
    cases.push_back({std::string(s.name), "text before " + std::string(bytes.begin(), bytes.end()),
                     signatures::AnySignature::kFound});
  }
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(signatures::FindAnySignature(dir.Write(c.name + ".bin", c.bytes), &error), c.expected)
        << c.name;
    EXPECT_TRUE(error.empty()) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_EQ(signatures::FindAnySignature(dir.File("missing.bin"), &error),
            signatures::AnySignature::kError);
  EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
}
