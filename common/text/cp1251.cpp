/*
 * Converts between Windows-1251 bytes and Unicode and maps their letter case. Bytes below 0x80 are
 * ASCII, 0xC0 to 0xFF form one contiguous run of code points, and the 64 bytes in between are
 * looked up in kHigh. Encoding searches the same ranges in reverse. Case mapping uses two
 * 256-entry tables built once, on first use. FirstCharacterNotInCp1251 finds text that cannot be
 * stored by round-tripping each character.
 */
#include "common/text/cp1251.h"

#include <array>

#include "common/text/utf8.h"

namespace text {
namespace {

// Code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Both tables start as the identity, so a byte with no case partner maps to itself.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      // ASCII letters are 32 apart: 'a' (0x61) maps up to 'A' (0x41).
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    for (int c = 0xE0; c <= 0xFF; ++c) {  // а..я and А..Я
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    // Pairs outside the main blocks: Ђ/ђ, Ѓ/ѓ, Љ/љ, Њ/њ, Ќ/ќ, Ћ/ћ, Џ/џ, Ў/ў, Ј/ј, Ґ/ґ, Ё/ё,
    // Є/є, Ї/ї, І/і, Ѕ/ѕ.
    const unsigned char pairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                      {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                      {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                      {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
    // In each pair p[0] is the capital and p[1] the small letter.
    for (const auto& p : pairs) {
      upper[p[1]] = p[0];
      lower[p[0]] = p[1];
    }
  }
};

const CaseTables& Cases() {
  // Built once, on the first call, and shared by UpperCp1251 and LowerCp1251 after that.
  static const CaseTables tables;
  return tables;
}

}  // namespace

char32_t Cp1251ToCodePoint(unsigned char byte) {
  if (byte < 0x80) return byte;
  // For example, 0xC0 gives 0x0410 and 0xFF gives 0x044F.
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  // Only 0x80..0xBF remain, indexed from 0, so 0x98 reads entry 0x18, its U+FFFD.
  return kHigh[byte - 0x80];
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // A byte becomes at most three UTF-8 bytes, so twice the input size is a first guess and not a
  // bound.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) AppendUtf8(out, Cp1251ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8, i);
    // DecodeUtf8 reports a length for malformed input too, so the loop always advances, and each
    // reported sequence yields exactly one output byte.
    i += c.length;
    const char32_t cp = c.code_point;
    if (!c.valid) {
      out.push_back('?');
    } else if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp >= 0x0410 && cp <= 0x044F) {
      out.push_back(static_cast<char>(0xC0 + (cp - 0x0410)));
    } else {
      char byte = '?';
      // The remaining code points are found by a linear search of the 64 entries.
      for (size_t k = 0; k < kHigh.size(); ++k) {
        // U+FFFD is skipped so a replacement character never encodes back to the unassigned 0x98;
        // it becomes '?' instead.
        if (kHigh[k] == cp && cp != 0xFFFD) {
          byte = static_cast<char>(0x80 + k);
          break;
        }
      }
      out.push_back(byte);
    }
  }
  return out;
}

unsigned char UpperCp1251(unsigned char byte) { return Cases().upper[byte]; }
unsigned char LowerCp1251(unsigned char byte) { return Cases().lower[byte]; }

std::string FirstCharacterNotInCp1251(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    // One character, or the bytes of a malformed one.
    const std::string_view character = utf8.substr(i, DecodeUtf8(utf8, i).length);
    // A character fits exactly when encoding and decoding give back its own bytes. A literal '?'
    // round-trips, while a character with no byte comes back as '?' and differs.
    if (Cp1251ToUtf8(Utf8ToCp1251(character)) != character) return std::string(character);
    i += character.size();
  }
  return {};
}

}  // namespace text
