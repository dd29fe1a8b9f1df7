#include "common/text/json_quote.h"

#include <cstdio>

#include "common/text/utf8.h"

namespace text {

std::string JsonQuote(std::string_view value) {
  std::string out = "\"";
  auto escape = [&out](unsigned char c) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
    out += escaped;
  };
  for (size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      const Utf8Char character = DecodeUtf8(value, i);
      if (character.valid) {
        out.append(value.substr(i, character.length));
      } else {
        for (size_t k = 0; k < character.length; ++k) {
          escape(static_cast<unsigned char>(value[i + k]));
        }
      }
      i += character.length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          escape(c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace text
