/*
 * Checks the Windows-1251 conversions and case tables: byte round trips, known letters, case pairs
 * and idempotence, the first character with no byte, and the handling of malformed UTF-8.
 */
#include "common/text/cp1251.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(Cp1251Test, EveryByteRoundTripsThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    // 0x98 decodes to U+FFFD, which encodes as '?', so it is the only byte that cannot round-trip.
    if (b == 0x98) continue;  // unassigned
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(one)), one) << "byte " << b;
  }
}

TEST(Cp1251Test, KnownLetters) {
  EXPECT_EQ(Cp1251ToUtf8("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
  EXPECT_EQ(Utf8ToCp1251("Ёё№"), "\xA8\xB8\xB9");
  // The euro sign has a byte in the high block; the CJK character has none and becomes '?'.
  EXPECT_EQ(Utf8ToCp1251("€中"), "\x88?");
}

TEST(Cp1251Test, CaseMappingCoversCyrillic) {
  struct Case {
    unsigned char lower, upper;
  } cases[] = {{'a', 'A'}, {'z', 'Z'}, {0xE0, 0xC0}, {0xFF, 0xDF}, {0xB8, 0xA8}, {0xA2, 0xA1}};
  for (const auto& c : cases) {
    EXPECT_EQ(UpperCp1251(c.lower), c.upper);
    EXPECT_EQ(LowerCp1251(c.upper), c.lower);
  }
  // Raising the case of an upper-case result must change nothing, for every one of the 256 bytes.
  for (int b = 0; b < 256; ++b) {
    unsigned char u = UpperCp1251(static_cast<unsigned char>(b));
    EXPECT_EQ(UpperCp1251(u), u);
  }
  EXPECT_EQ(UpperCp1251('1'), '1');
  EXPECT_EQ(UpperCp1251(0xB9), 0xB9);  // №
}

}  // namespace
}  // namespace text

// Defined outside the namespaces, hence the text:: qualification on the calls.
TEST(Cp1251Test, FindsTheFirstCharacterWithoutAByte) {
  struct Case {
    const char* text;
    const char* first;
  };
  const Case cases[] = {
      {"SENSOR", ""}, {"Привет, ёж №5 €", ""},   {"中", "中"}, {"ab中cd", "中"}, {"?", ""},
      {"Ωmega", "Ω"}, {"x\xE2\x82", "\xE2\x82"},  // a cut sequence is no character either
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::FirstCharacterNotInCp1251(c.text), c.first) << c.text;
  }
}

TEST(Cp1251Test, MalformedUtf8BecomesOneQuestionMarkPerBadSequence) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  };
  const Case cases[] = {
      {"\xC0\xAF", "??"},  // an overlong '/' is no slash
      {"a\xE2\x82"
       "b",
       "a?b"},
      {"\xED\xA0\x80", "???"},
      {"\xF4\x90\x80\x80", "????"},
      {"\x80\xD0\x9F", "?\xCF"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
  // Only the first malformed byte comes back, because DecodeUtf8 reports it as a sequence of one
  // byte.
  EXPECT_EQ(text::FirstCharacterNotInCp1251("ok\xC0\xAF"), "\xC0");
}
