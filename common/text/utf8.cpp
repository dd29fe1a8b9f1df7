/*
 * Reads, checks and writes UTF-8. DecodeUtf8 reads one character at a byte offset: the lead byte
 * fixes the length and the allowed range of the second byte. IsValidUtf8 walks the text with it,
 * stepping by each returned length and stopping at the first invalid character. AppendUtf8 goes
 * the other way, from a code point to its bytes.
 */
#include "common/text/utf8.h"

namespace text {

Utf8Char DecodeUtf8(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // A byte below 0x80 is its own code point and takes one byte.
  if (lead < 0x80) return {lead, 1, true};
  // Well-formed sequences: the lead byte fixes the length and the range of the second byte,
  // which shuts out overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4).
  size_t length = 0;
  // Bounds for the next continuation byte: they are narrowed only for the second byte, then put
  // back to 80..BF once it has been read.
  unsigned char low = 0x80, high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {U'\uFFFD', 1, false};  // C0, C1, F5..FF, or a continuation byte alone
  }
  for (size_t k = 1; k < length; ++k) {
    // `k` is the count of bytes already read, so E2 82 at the end of the text gives length 2.
    if (at + k >= text.size()) return {U'\uFFFD', k, false};
    const auto byte = static_cast<unsigned char>(text[at + k]);
    // For ED A0 80 the second byte A0 is above 9F, so the result is length 1, and the next read
    // starts at A0 as a stray continuation byte.
    if (byte < low || byte > high) return {U'\uFFFD', k, false};
    // E2 82 AC: 0x02, then (0x02 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
    code_point = (code_point << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, length, true};
}

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = DecodeUtf8(text, at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    // For U+10FFFF, 0x10FFFF >> 18 = 4, which gives the lead byte F4.
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace text
