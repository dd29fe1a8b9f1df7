#include "common/text/ascii.h"

#include <gtest/gtest.h>

namespace text {
namespace {

TEST(EqualsNoCase, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Isp.ini", "ISP.INI", true},
      {"", "", true},
      {"trailer", "Trailer ", false},  // lengths differ
      {"abc", "abd", false},
      {"[", "{", false},  // 32 apart, but no letters
      {"@", "`", false},
      {"\xC0", "\xE0", false},          // Cyrillic А and а in Windows-1251 stay apart
      {"\xD0\x9F", "\xD0\xBF", false},  // and in UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace text
