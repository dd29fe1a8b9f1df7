#include "common/text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace text {
namespace {

// GoogleTest prints no char32_t.
uint32_t U(char32_t c) { return static_cast<uint32_t>(c); }

TEST(Utf8, DecodesOneCharacterOrNamesTheMalformedBytes) {
  struct Case {
    std::string bytes;
    char32_t code_point;  // U+FFFD for malformed input
    size_t length;
  };
  const Case cases[] = {
      {"A", U'A', 1},
      {"\xD0\x9F", U'\u041F', 2},              // П
      {"\xE2\x82\xAC", U'\u20AC', 3},          // €
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},  // 😀
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},  // the last code point
      {"\xEE\x80\x80", U'\uE000', 3},          // just above the surrogates
      {"\xC0\xAF", U'\uFFFD', 1},              // overlong '/'
      {"\xC1\xBF", U'\uFFFD', 1},              // overlong DEL
      {"\xE0\x80\xAF", U'\uFFFD', 1},          // overlong in three bytes
      {"\xF0\x80\x80\xAF", U'\uFFFD', 1},      // overlong in four bytes
      {"\xED\xA0\x80", U'\uFFFD', 1},          // surrogate U+D800
      {"\xED\xBF\xBF", U'\uFFFD', 1},          // surrogate U+DFFF
      {"\xF4\x90\x80\x80", U'\uFFFD', 1},      // U+110000
      {"\xF5\x80\x80\x80", U'\uFFFD', 1},      // no such lead byte
      {"\xFF", U'\uFFFD', 1},
      {"\xE2\x82", U'\uFFFD', 2},      // cut at the end
      {"\xF0\x9F\x98", U'\uFFFD', 3},  // cut at the end
      {"\xE2\x82"
       "A",
       U'\uFFFD', 2},          // cut by the next character
      {"\x80", U'\uFFFD', 1},  // stray continuation bytes
      {"\xBF\x80", U'\uFFFD', 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const Utf8Char got = DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(U(got.code_point), U(c.code_point));
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.code_point != U'\uFFFD');
    EXPECT_EQ(IsValidUtf8(c.bytes), got.valid && got.length == c.bytes.size());
  }
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("Привет, €😀"));
  EXPECT_FALSE(
      IsValidUtf8("path\xC0\xAF"
                  "etc"));
  const std::string middle = "ab\xD0\x9F";
  EXPECT_EQ(U(DecodeUtf8(middle, 2).code_point), U(U'\u041F'));
}

TEST(Utf8, EveryCodePointRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;  // surrogates are no characters
    std::string bytes;
    AppendUtf8(bytes, cp);
    const Utf8Char back = DecodeUtf8(bytes, 0);
    ASSERT_TRUE(back.valid) << std::hex << U(cp);
    ASSERT_EQ(U(back.code_point), U(cp));
    ASSERT_EQ(back.length, bytes.size()) << std::hex << U(cp);
    ASSERT_EQ(bytes.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u);
  }
}

}  // namespace
}  // namespace text
