/*
 * Turns dotted version text into four 16-bit numbers and formats them for the dialog caption and
 * the About line. A parse failure gives all zeros, which both formatters show as 0.0.0, since each
 * drops a fourth number of 0.
 */
#include "flasher/app/product_version.h"

#include <cstdio>

namespace ostrel {

ProductVersionWords ParseProductVersion(std::string_view text) {
  ProductVersionWords words{};
  size_t part = 0;
  uint32_t value = 0;
  bool digits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint32_t>(c - '0');
      // Checked after every digit, so "70000" fails at its fifth digit, long before value could
      // overflow.
      if (value > 0xFFFF) return {};
      digits = true;
    } else if (c == '.' && digits && part < 3) {
      words[part++] = static_cast<uint16_t>(value);
      value = 0;
      digits = false;
    } else {
      return {};
    }
  }
  // Empty text and a trailing dot such as "1.2." both end here with all zeros.
  if (!digits) return {};
  words[part] = static_cast<uint16_t>(value);
  return words;
}

std::string VersionCaption(const ProductVersionWords& v) {
  char text[64];
  if (v[3] != 0) {
    std::snprintf(text, sizeof text, "ISP Q960 [%u.%u.%u.%u]", v[0], v[1], v[2], v[3]);
  } else {
    std::snprintf(text, sizeof text, "ISP Q960 [%u.%u.%u]", v[0], v[1], v[2]);
  }
  return text;
}

std::string AboutVersionLine(const ProductVersionWords& v) {
  char text[64];
  if (v[3] != 0) {
    std::snprintf(text, sizeof text, "FRM[%u.%u.%u.%u]", v[0], v[1], v[2], v[3]);
  } else {
    std::snprintf(text, sizeof text, "FRM Version %u.%u.%u", v[0], v[1], v[2]);
  }
  return text;
}

}  // namespace ostrel
