// The INI engine on hostile files: a parse and write-out gives the bytes back unchanged, every
// query and write on any section and key is safe, and a value written where the engine can hold
// it reads back as written (also after a round trip through a file).
#include <string>
#include <string_view>

#include "common/ini/ini_file.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A section name the engine can write and find again.
bool Writable(std::string_view section) {
  return !HasLineBreak(section) && section.find(']') == std::string_view::npos &&
         ini::Trim(section) == section;
}
// A key that cannot be taken for a section line or hold the separator.
bool WritableKey(std::string_view key) {
  const std::string_view t = ini::Trim(key);
  return !t.empty() && t.front() != '[' && !HasLineBreak(key) &&
         key.find('=') == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const std::string text = in.Part();
  ini::IniDocument doc = ini::IniDocument::Parse(text);
  FUZZ_CHECK(doc.Serialize() == text);

  while (!in.empty()) {
    const uint8_t op = in.U8();
    const std::string section = in.Part();
    const std::string key = in.Part();
    const std::string value = in.Part();
    (void)doc.Get(section, key);
    for (const auto& k : doc.Keys(section)) FUZZ_CHECK(doc.Get(section, k).has_value());
    if (op % 2 == 0) continue;
    doc.Set(section, key, value);
    // From here on, the document as a file holds it (a value given with a line break becomes
    // several lines there).
    const std::string bytes = doc.Serialize();
    doc = ini::IniDocument::Parse(bytes);
    FUZZ_CHECK(doc.Serialize() == bytes);
    if (!Writable(section) || !WritableKey(key) || HasLineBreak(value)) continue;
    FUZZ_CHECK(doc.HasSection(section));
    const auto got = doc.Get(section, key);
    FUZZ_CHECK(got && *got == ini::Trim(value));
  }

  // The document through the file functions.
  const std::string bytes = doc.Serialize();
  const ini::IniDocument& written = doc;
  const auto path = (fuzz::ScratchDir() / "fuzz.ini").string();
  FUZZ_CHECK(ini::WriteFileAtomically(path, bytes));
  FUZZ_CHECK(ini::ReadWholeFile(path) == bytes);
  for (const auto& k : written.Keys("Q960")) {
    (void)ini::GetProfileInt(path, "Q960", k, 7);
    FUZZ_CHECK(ini::GetProfileString(path, "Q960", k, "") == written.Get("Q960", k).value_or(""));
  }
  return 0;
}
