/*
 * Table-driven checks of the number texts. Each case names an input, the error expected and the
 * text expected, and that text is empty whenever an error is reported.
 */
#include "editor/search/number_text.h"

#include <gtest/gtest.h>

namespace {

using number_text::ConvertError;

// Inputs from 80000000 to FFFFFFFF come out negative because bit 31 is read as the sign.
TEST(NumberText, HexToDecChecksInOrderAndReadsTwosComplement) {
  struct Case {
    const char* in;
    ConvertError error;
    const char* out;
  } cases[] = {
      {"2D0", ConvertError::kNone, "720"},
      {"02d0", ConvertError::kNone, "720"},
      {"0", ConvertError::kNone, "0"},
      {"7FFFFFFF", ConvertError::kNone, "2147483647"},
      {"80000000", ConvertError::kNone, "-2147483648"},
      {"FFFFFFFF", ConvertError::kNone, "-1"},
      {"FFFFFFFFF", ConvertError::kTooLong, ""},
      {"12G45678Z", ConvertError::kTooLong, ""},  // length is checked before the digits
      {"", ConvertError::kEmpty, ""},
      {"12G4", ConvertError::kBadDigit, ""},
      {"$2D0", ConvertError::kBadDigit, ""},
      {"0x2D0", ConvertError::kBadDigit, ""},
      {" 2D0", ConvertError::kBadDigit, ""},
  };
  // Both the error and the text are compared for every case, so a refused input must leave the
  // text empty.
  for (const auto& c : cases) {
    const auto r = number_text::HexToDec(c.in);
    EXPECT_EQ(r.error, c.error) << c.in;
    EXPECT_EQ(r.text, c.out) << c.in;
  }
}

// Leading zeros count toward the nine-character limit, so "000000255" passes and gives "FF". A
// sign or a hex letter counts as a bad digit.
TEST(NumberText, DecToHexChecksInOrderAndDropsLeadingZeros) {
  struct Case {
    const char* in;
    ConvertError error;
    const char* out;
  } cases[] = {
      {"720", ConvertError::kNone, "2D0"},        {"0", ConvertError::kNone, "0"},
      {"000000255", ConvertError::kNone, "FF"},   {"999999999", ConvertError::kNone, "3B9AC9FF"},
      {"1234567890", ConvertError::kTooLong, ""}, {"", ConvertError::kEmpty, ""},
      {"-5", ConvertError::kBadDigit, ""},        {"+5", ConvertError::kBadDigit, ""},
      {"7 2", ConvertError::kBadDigit, ""},       {"2D0", ConvertError::kBadDigit, ""},
  };
  for (const auto& c : cases) {
    const auto r = number_text::DecToHex(c.in);
    EXPECT_EQ(r.error, c.error) << c.in;
    EXPECT_EQ(r.text, c.out) << c.in;
  }
}

// Negative values print as their 32-bit two's-complement pattern, and small values are zero-padded
// to eight digits.
TEST(NumberText, OffsetsAreEightUpperCaseDigits) {
  EXPECT_EQ(number_text::OffsetHex(-1), "FFFFFFFF");
  EXPECT_EQ(number_text::OffsetHex(0), "00000000");
  EXPECT_EQ(number_text::OffsetHex(0x2ABCD), "0002ABCD");
}

}  // namespace
