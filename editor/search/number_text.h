// The texts of numbers on the search tab: file offsets as eight hex digits, and the two
// converters of the hex/decimal calculator with their input checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace number_text {

// Why a converter refused its input; the checks run in this order.
enum class ConvertError {
  kNone,
  kTooLong,  // hex: more than 8 characters; decimal: more than 9
  kEmpty,
  kBadDigit,  // a character that is not a digit of the base (a sign is not a digit)
};

struct Converted {
  ConvertError error = ConvertError::kNone;
  std::string text;  // the converted number when error is kNone
};

// Up to eight hex digits read as a 32-bit two's-complement value, written in signed decimal:
// "2D0" gives "720", "FFFFFFFF" gives "-1".
Converted HexToDec(std::string_view hex);

// Up to nine decimal digits written in upper-case hex without leading zeros: "720" gives "2D0",
// "0" gives "0".
Converted DecToHex(std::string_view decimal);

// The 32-bit value as exactly eight upper-case hex digits; -1 reads "FFFFFFFF".
std::string OffsetHex(int32_t value);

}  // namespace number_text
