/*
 * Runs parse and both texts together for each input, so each row also shows how a refused version
 * looks on screen.
 */
#include "flasher/app/product_version.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ProductVersionTest, TextsShowTheFourthNumberOnlyWhenItIsSet) {
  struct Case {
    const char* version;
    ProductVersionWords words;
    const char* caption;
    const char* about;
  };
  // The first four rows cover a fourth number of 0 and not 0, missing numbers filled with zeros,
  // and the 65535 limit. The rest are refused: empty text, a letter, a fifth number, 70000, and an
  // empty number between dots.
  const Case cases[] = {
      {"5.5.2.0", {5, 5, 2, 0}, "ISP Q960 [5.5.2]", "FRM Version 5.5.2"},
      {"5.5.2.7", {5, 5, 2, 7}, "ISP Q960 [5.5.2.7]", "FRM[5.5.2.7]"},
      {"1.2", {1, 2, 0, 0}, "ISP Q960 [1.2.0]", "FRM Version 1.2.0"},
      {"65535.0.1.65535",
       {65535, 0, 1, 65535},
       "ISP Q960 [65535.0.1.65535]",
       "FRM[65535.0.1.65535]"},
      // No readable version: all zeros.
      {"", {0, 0, 0, 0}, "ISP Q960 [0.0.0]", "FRM Version 0.0.0"},
      {"5.5.x.1", {0, 0, 0, 0}, "ISP Q960 [0.0.0]", "FRM Version 0.0.0"},
      {"1.2.3.4.5", {0, 0, 0, 0}, "ISP Q960 [0.0.0]", "FRM Version 0.0.0"},
      {"70000.1", {0, 0, 0, 0}, "ISP Q960 [0.0.0]", "FRM Version 0.0.0"},
      {"1..2", {0, 0, 0, 0}, "ISP Q960 [0.0.0]", "FRM Version 0.0.0"},
  };
  for (const auto& c : cases) {
    // Puts the row's input text into any failure message, as all rows run in one test.
    SCOPED_TRACE(c.version);
    const ProductVersionWords words = ParseProductVersion(c.version);
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(VersionCaption(words), c.caption);
    EXPECT_EQ(AboutVersionLine(words), c.about);
  }
}

}  // namespace
}  // namespace ostrel
