// The wide-character name of a UTF-8 path, for the Windows bodies in common/io.
#pragma once

#include <string>

namespace zelvo::io::sys {

std::wstring Wide(const std::string& utf8);

}  // namespace zelvo::io::sys
