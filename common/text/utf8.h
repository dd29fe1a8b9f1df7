// UTF-8, read strictly: the one decoder of the project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// One character read from UTF-8.
struct Utf8Char {
  // The code point; U+FFFD when the bytes are not valid UTF-8.
  char32_t code_point = 0;
  // Bytes taken: the whole character, or for malformed input the longest start that could have
  // begun a valid one (one byte at least), as Unicode advises for replacing it.
  size_t length = 0;
  bool valid = false;
};

// The character at `at` (< text.size()). Overlong forms (C0 AF for '/'), surrogates (U+D800 to
// U+DFFF), values past U+10FFFF, cut sequences and stray continuation bytes are all invalid.
Utf8Char DecodeUtf8(std::string_view text, size_t at);
bool IsValidUtf8(std::string_view text);
// `code_point` (a Unicode scalar value) as UTF-8.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace text
