// zelvo-bin-cli find: the search tab's first offset of a byte pattern or a text.
#include <cstdio>
#include <string>

#include "cli/zelvo_bin/zelvo_context.h"
#include "common/text/cp1251.h"
#include "editor/search/find_in_file.h"
#include "editor/search/number_text.h"

namespace zelvo_cli {
namespace {

using cli::JsonWriter;

// Returns kExitOk when the pattern is found, kExitNotFound when the search ran without a match,
// and kExitFailed when the image or the search reported an error; argument faults go through Usage
// before any file is touched.
int Find(const Context& g, const cli::Parsed& p) {
  if (p.positional.size() != 2) return Usage("find needs FILE and PATTERN");
  const std::string& file = p.positional[0];
  const std::string& typed = p.positional[1];
  // Checked before the mode is chosen, so at most one of the two flags reaches the assignments
  // below; without either, the pattern is read as hex.
  if (p.Has("text") && p.Has("nocase")) return Usage("--text and --nocase exclude each other");
  uint8_t mode = kSearchHex;
  const char* mode_name = "hex";
  if (p.Has("text")) mode = kSearchText, mode_name = "text";
  if (p.Has("nocase")) mode = kSearchTextNoCase, mode_name = "nocase";
  int64_t start = 0;
  if (p.Has("start")) {
    // The bound keeps start within uint32_t, which the cast passed to FindInFile relies on.
    auto n = ParseNumber(p.Value("start"), 0xFFFFFFFFll);
    if (!n)
      return Usage("--start needs a number from 0 to 4294967295, not \"" + p.Value("start") + "\"");
    start = *n;
  }
  // The window converts typed text to the firmware's Windows-1251 bytes before it searches; a
  // character without such a byte would become '?' and match any '?'.
  if (mode != kSearchHex) {
    if (const std::string bad = text::FirstCharacterNotInCp1251(typed); !bad.empty()) {
      return Usage("the character \"" + bad +
                   "\" does not exist in Windows-1251, the text of "
                   "firmware images");
    }
  }
  const std::string pattern = text::Utf8ToCp1251(typed);
  // Hex counts whole pairs of kept digits, so "0A 1B" keeps four digits and makes 2 bytes while
  // "ABC" makes 1; text counts Windows-1251 bytes, so a Cyrillic letter of two UTF-8 bytes counts
  // once.
  const size_t bytes =
      mode == kSearchHex ? SearchEngine.KeepHexDigits(pattern).size() / 2 : pattern.size();
  if (bytes == 0 || bytes > kMaxPatternBytes) {
    return Usage("the pattern must hold 1 to " + std::to_string(kMaxPatternBytes) + " bytes");
  }
  // The search runs only when ImageProblem reports nothing.
  std::string error = ImageProblem(file);
  int32_t found = -1;
  if (error.empty()) {
    found =
        SearchEngine.FindInFile(file, pattern, static_cast<uint32_t>(start), mode, nullptr, &error);
  }
  // With found still -1 (no match or an error), this gives the not-found pair that the usage text
  // names.
  const std::string hex = number_text::OffsetHex(found);
  const std::string dec = number_text::HexToDec(hex).text;
  if (!error.empty()) PrintError(file, error);
  if (g.json) {
    JsonWriter w;
    w.BeginObject()
        .Member("file", file)
        .Member("pattern", typed)
        .Member("mode", mode_name)
        .Member("start", start);
    if (error.empty()) {
      // Offset stays -1 when nothing matched; found tells that case apart from a match.
      w.Member("found", found >= 0).Member("offset_hex", hex).Member("offset", int64_t{found});
    } else {
      w.Member("error", error);
    }
    Emit(w.EndObject());
  } else if (error.empty()) {
    std::printf("%s %s\n", hex.c_str(), dec.c_str());
  }
  if (!error.empty()) return kExitFailed;
  return found >= 0 ? kExitOk : kExitNotFound;
}

}  // namespace

const Command kFindCommand = {
    "find",
    "Usage: zelvo-bin-cli find FILE PATTERN [--text | --nocase] [--start N]\n"
    "The first offset of PATTERN at or after N (decimal, or hex with 0x), as the search tab\n"
    "gives it: 8 hex digits and decimal. PATTERN is hex byte pairs (blanks allowed), or with\n"
    "--text a text matched exactly, with --nocase a text in either letter case (Windows-1251,\n"
    "Cyrillic included). Exit code 1 and FFFFFFFF -1 when not found.\n"
    "JSON: file, pattern, mode (hex|text|nocase), start, found, offset_hex, offset, error.\n",
    Find,
};

}  // namespace zelvo_cli
