/*
 * Splits language table keys into their three forms, and walks table bytes line by line to list
 * entries and section names in file order. Recognising headers and "key = value" lines is left to
 * the ini reader.
 */
#include "editor/shell/language_table.h"

#include <charconv>

#include "common/ini/ini_file.h"

namespace language {
namespace {

// A decimal item index without sign or blanks; nullopt otherwise.
std::optional<int> ParseIndex(std::string_view digits) {
  // At most four digits keeps the value below 10000, so from_chars cannot overflow an int. The
  // first-character check rejects signs and blanks, e.g. "-1" or " 3".
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  if (digits.front() < '0' || digits.front() > '9') return std::nullopt;  // no sign
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check rejects trailing characters, e.g. "1x".
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Splits on LF only, so a CR before it stays on the line for the ini reader. A last line without
// LF is still visited, and a final LF adds no empty line.
template <typename Visit>
void ForEachLine(std::string_view bytes, Visit visit) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t nl = bytes.find('\n', pos);
    size_t end = nl == std::string_view::npos ? bytes.size() : nl;
    visit(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
}

}  // namespace

std::optional<TableKey> ParseTableKey(std::string_view key) {
  constexpr std::string_view kItems = ".Items[";
  if (key.empty()) return std::nullopt;
  // The Items form is checked first, so "ComboBox10.Items[1]" is an item key. dot == 0 rejects a
  // key with no control name.
  if (size_t dot = key.find(kItems); dot != std::string_view::npos) {
    if (dot == 0 || key.back() != ']') return std::nullopt;
    size_t first = dot + kItems.size();
    auto index = ParseIndex(key.substr(first, key.size() - 1 - first));
    if (!index) return std::nullopt;
    return TableKey{KeyForm::kSelectorItem, std::string(key.substr(0, dot)), *index};
  }
  const std::string_view search = kSearchTypeSelector;
  // The '-' must follow the name directly, so "ComboBox10" stays a plain control.
  if (key.size() > search.size() && key.substr(0, search.size()) == search &&
      key[search.size()] == '-') {
    auto index = ParseIndex(key.substr(search.size() + 1));
    if (!index) return std::nullopt;
    return TableKey{KeyForm::kSearchTypeItem, std::string(search), *index};
  }
  // A control name is one word of letters, digits and underscores.
  for (char c : key) {
    bool word =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return std::nullopt;
  }
  return TableKey{KeyForm::kControl, std::string(key), -1};
}

std::vector<TableEntry> ListEntries(std::string_view table_bytes) {
  std::vector<TableEntry> entries;
  std::string section;
  ForEachLine(table_bytes, [&](std::string_view line) {
    // Entries before any section header get an empty section name.
    if (auto name = ini::SectionName(line)) {
      section.assign(*name);
    } else if (auto entry = ini::ParseEntry(line)) {
      entries.push_back({section, std::string(entry->key), std::string(entry->value)});
    }
  });
  return entries;
}

std::vector<std::string> ListSections(std::string_view table_bytes) {
  std::vector<std::string> sections;
  ForEachLine(table_bytes, [&](std::string_view line) {
    if (auto name = ini::SectionName(line)) sections.emplace_back(*name);
  });
  return sections;
}

}  // namespace language
