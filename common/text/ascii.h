// Letter case of ASCII text: keys, section names, command words and preset names, which the
// user may type in either case. Bytes outside ASCII are compared as they are.
#pragma once

#include <string_view>

namespace text {

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal but for the case of their ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace text
