// Windows-1251, the single-byte text of firmware images, tables and the camera's files.
// The windows show Unicode; conversion happens here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Windows-1251 bytes to UTF-8. The one unassigned byte (0x98) becomes U+FFFD.
std::string Cp1251ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1251; a character that has no byte becomes '?', and so does each malformed
// sequence (see utf8.h).
std::string Utf8ToCp1251(std::string_view utf8);
// The first character of `utf8` that Windows-1251 cannot hold (as its UTF-8 bytes), or "" when
// every character has its byte. A search for such a text would look for '?' instead.
std::string FirstCharacterNotInCp1251(std::string_view utf8);
// Unicode code point of a Windows-1251 byte (0xFFFD for 0x98).
char32_t Cp1251ToCodePoint(unsigned char byte);

// Upper and lower case of a Windows-1251 byte, Cyrillic included (the platform's 8-bit mapping).
unsigned char UpperCp1251(unsigned char byte);
unsigned char LowerCp1251(unsigned char byte);

}  // namespace text
