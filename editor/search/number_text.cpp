/*
 * Turns calculator input between hex and decimal text, and formats offsets. Each converter checks
 * the length first, then emptiness, then every digit, and returns its error with empty text.
 */
#include "editor/search/number_text.h"

#include <cstdio>

namespace number_text {
namespace {

// Gives the value of one hex digit of either case, or -1 for any other character, which HexToDec
// reports as kBadDigit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Converted HexToDec(std::string_view hex) {
  // Eight digits at most keep the sum within 32 bits. The cast at the end then reads bit 31 as the
  // sign, so "80000000" gives "-2147483648".
  if (hex.size() > 8) return {ConvertError::kTooLong, {}};
  if (hex.empty()) return {ConvertError::kEmpty, {}};
  uint32_t value = 0;
  for (char c : hex) {
    const int d = HexDigit(c);
    if (d < 0) return {ConvertError::kBadDigit, {}};
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return {ConvertError::kNone, std::to_string(static_cast<int32_t>(value))};
}

Converted DecToHex(std::string_view decimal) {
  if (decimal.size() > 9) return {ConvertError::kTooLong, {}};
  if (decimal.empty()) return {ConvertError::kEmpty, {}};
  uint32_t value = 0;  // nine digits stay below 2^30
  for (char c : decimal) {
    if (c < '0' || c > '9') return {ConvertError::kBadDigit, {}};
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  // Nine bytes hold the eight hex digits of any 32-bit value plus the terminator; 999999999 gives
  // "3B9AC9FF".
  char out[9];
  std::snprintf(out, sizeof out, "%X", value);
  return {ConvertError::kNone, out};
}

std::string OffsetHex(int32_t value) {
  char out[9];
  std::snprintf(out, sizeof out, "%08X", static_cast<uint32_t>(value));
  return out;
}

}  // namespace number_text
