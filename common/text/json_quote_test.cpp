#include "common/text/json_quote.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text/utf8.h"

namespace text {
namespace {

TEST(JsonQuote, EscapesControlsAndEveryByteOfMalformedUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\r\b\f", R"("a\nb\tc\r\b\f")"},
      {std::string("\x00\x1f\x7f", 3), R"("\u0000\u001f\u007f")"},
      {"Сенсор €😀", "\"Сенсор €😀\""},
      // A Windows-1251 file name ("Прошивка.bin"): each byte is the code point of its value.
      {"\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0.bin",
       R"("\u00cf\u00f0\u00ee\u00f8\u00e8\u00e2\u00ea\u00e0.bin")"},
      {"\xC0\xAF", R"("\u00c0\u00af")"},                      // overlong '/'
      {"\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},            // surrogate
      {"\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},  // past U+10FFFF
      {"\xE2\x82"
       "A",
       R"("\u00e2\u0082A")"},  // cut sequence
  };
  for (const Case& c : cases) {
    const std::string quoted = JsonQuote(c.in);
    EXPECT_EQ(quoted, c.out);
    EXPECT_TRUE(IsValidUtf8(quoted)) << quoted;
  }
}

}  // namespace
}  // namespace text
