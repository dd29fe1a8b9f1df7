// The language tables: INI text whose keys name the control that receives each value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace language {

// What a table key addresses.
enum class KeyForm {
  kControl,         // "GroupBox1": the control's caption, or its text for a text field
  kSearchTypeItem,  // "ComboBox1-2": item 2 of the search-type selector ComboBox1
  kSelectorItem,    // "VolumeComboBox.Items[3]": item 3 of that selector
};

struct TableKey {
  KeyForm form = KeyForm::kControl;
  std::string control;  // objectName of the control
  int item = -1;        // item index for the two item forms
};

// The control and item a key names; nullopt for a key of none of the three forms
// (an empty name, a missing or non-numeric index).
std::optional<TableKey> ParseTableKey(std::string_view key);

struct TableEntry {
  std::string section;
  std::string key;    // as written in the table
  std::string value;  // trimmed, as the INI reader gives it
};

// Every entry of a table in file order (the order in which a switch applies them).
std::vector<TableEntry> ListEntries(std::string_view table_bytes);

// Section names in file order, sections without entries included.
std::vector<std::string> ListSections(std::string_view table_bytes);

// The objectName of the search-type selector addressed by "ComboBox1-N".
inline constexpr char kSearchTypeSelector[] = "ComboBox1";

}  // namespace language
