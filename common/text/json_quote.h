// JSON string literals, for every JSON we write (the command lines' output, the flasher's
// traces).
#pragma once

#include <string>
#include <string_view>

namespace text {

// `value` as a JSON string literal, quotes included. Strings are UTF-8; a byte that is not part
// of valid UTF-8 (a Windows-1251 file name, say) is written as the code point of the same value,
// so the output always parses.
std::string JsonQuote(std::string_view value);

}  // namespace text
