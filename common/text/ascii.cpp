/*
 * Compares two strings byte by byte after lowering ASCII letters, and fails early when the lengths
 * differ.
 */
#include "common/text/ascii.h"

namespace text {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace text
