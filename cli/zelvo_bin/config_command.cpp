// zelvo-bin-cli config: the camera's Config.txt settings, shown or set as the editor does.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings_lookup.h"
#include "cli/zelvo_bin/zelvo_context.h"
#include "common/io/checked_io.h"
#include "common/text/ascii.h"
#include "common/text/cp1251.h"
#include "editor/config_txt/config_txt.h"
#include "editor/shell/language_table.h"

extern const char kEnglishTable[];

namespace zelvo_cli {
namespace {

namespace fs = std::filesystem;
// Paths are UTF-8 here and wide names at the system's edge (see checked_io.h).
using cli::JsonWriter;
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;

bool SameNoCase(std::string_view a, std::string_view b) { return text::EqualsNoCase(a, b); }

// A selector item as the window's English mode shows it: from the English table, else the
// Russian text with its Latin-looking letters made Latin.
std::string EnglishItem(const config_txt::Setting& s, size_t index) {
  static const std::map<std::string, std::string> table = [] {
    std::map<std::string, std::string> items;
    for (const language::TableEntry& e : language::ListEntries(kEnglishTable)) {
      const auto key = language::ParseTableKey(e.key);
      if (key && key->form == language::KeyForm::kSelectorItem) {
        items[key->control + "#" + std::to_string(key->item)] = e.value;
      }
    }
    return items;
  }();
  auto it = table.find(std::string(s.control) + "#" + std::to_string(index));
  return it != table.end() ? it->second : Latin(s.items[index]);
}

const config_txt::Setting* FindConfigSetting(std::string_view key) {
  for (const config_txt::Setting& s : config_txt::Settings()) {
    if (SameNoCase(key, s.key) || SameNoCase(key, s.key.substr(4))) return &s;
  }
  return nullptr;
}

// The number text the editor's field would hold for `value`; nullopt when the field could not.
std::optional<std::string> ConfigNumber(const config_txt::Setting& s, const std::string& value) {
  if (s.kind == config_txt::Kind::kSelector) {
    for (size_t i = 0; i < s.items.size(); ++i) {
      if (s.items[i] == value) return std::to_string(i);
    }
    auto n = config_txt::ParseDecimal(value);
    if (n && *n >= 0 && static_cast<size_t>(*n) < s.items.size()) return std::to_string(*n);
    return std::nullopt;
  }
  auto n = config_txt::ParseDecimal(value);
  if (!n || *n < s.min || *n > s.max) return std::nullopt;
  return std::to_string(*n);
}

int Config(const Context& g, const cli::Parsed& p) {
  if (p.positional.empty()) return Usage("config needs show or set");
  const std::string action = p.positional[0];
  if (action != "show" && action != "set") return Usage("unknown config action \"" + action + "\"");
  if (action == "show" && p.positional.size() != 1) return Usage("config show takes no values");
  // The file named, else the one of the current folder, else the program's; a new file goes to
  // the current folder, where a following show finds it first.
  fs::path path;
  cli::SettingsLookup lookup;
  if (p.Has("file")) {
    path = NativePath(p.Value("file"));
  } else {
    lookup = cli::FindSettingsFile(std::string(config_txt::kFolder) + "/" + config_txt::kTxtFile,
                                   "zelvo-bin");
    if (!lookup.error.empty()) {
      PrintError("", lookup.error);
      return kExitFailed;
    }
    path = NativePath(lookup.found || lookup.tried.empty() ? lookup.path : lookup.tried.front());
  }
  std::vector<const config_txt::Setting*> settings;
  std::vector<std::string> numbers;
  for (size_t i = 1; i < p.positional.size(); ++i) {
    const std::string& arg = p.positional[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return Usage("config set needs KEY=VALUE, not \"" + arg + "\"");
    const config_txt::Setting* s = FindConfigSetting(arg.substr(0, eq));
    if (!s) return Usage("unknown Config.txt setting \"" + arg.substr(0, eq) + "\"");
    auto number = ConfigNumber(*s, arg.substr(eq + 1));
    if (!number) {
      const std::string range =
          s->kind == config_txt::Kind::kSpin
              ? "a number from " + std::to_string(s->min) + " to " + std::to_string(s->max)
              : "an item index from 0 to " + std::to_string(s->items.size() - 1);
      return Usage("\"" + arg.substr(eq + 1) + "\" is no value of " + std::string(s->key) +
                   "; use " + range);
    }
    settings.push_back(s);
    numbers.push_back(*number);
  }
  if (action == "set" && settings.empty()) return Usage("config set needs KEY=VALUE...");

  JsonWriter w;
  w.BeginObject().Member("file", Utf8Path(path)).Member("action", action);
  std::string error;
  int rc = kExitOk;
  std::string text;
  std::error_code ec;
  const bool exists = fs::is_regular_file(path, ec);
  if (action == "show" && !exists) {
    error = p.Has("file") ? "no such file"
                          : "no Config/Config.txt " + cli::PlacesTried(lookup) +
                                "; name one with --file PATH";
    rc = kExitFailed;
  } else if (action == "show") {
    // Showing reads the file once and never writes it.
    const auto values = config_txt::LoadValues(Utf8Path(path), &error);
    if (!values) rc = kExitFailed;
    text = Utf8Path(path) + "\n";
    w.Key("settings").BeginArray();
    for (const config_txt::Setting& s : config_txt::Settings()) {
      if (!values) break;
      const std::string cleaned = values->Cleaned(s.key);
      const config_txt::Loaded loaded = config_txt::Interpret(s, cleaned);
      w.BeginObject().Member("key", s.key);
      text += "  " + std::string(s.key) + " = ";
      switch (loaded.state) {
        case config_txt::Loaded::State::kEmpty:
          w.Member("state", "empty").Key("value").Null();
          break;
        case config_txt::Loaded::State::kNumber:
          w.Member("state", "number").Member("value", loaded.number);
          text += std::to_string(loaded.number);
          if (s.kind == config_txt::Kind::kSelector) {
            // English output shows an item only when its text has no Russian word.
            std::string item = s.items[static_cast<size_t>(loaded.number)];
            if (!g.russian) item = EnglishItem(s, static_cast<size_t>(loaded.number));
            if (g.russian || !HasCyrillic(item)) {
              w.Member("item", item);
              text += " (" + item + ")";
            }
          }
          break;
        case config_txt::Loaded::State::kAsWritten:
          // A spin value outside its range (or no number) is shown as the file has it.
          w.Member("state", "out_of_range").Member("text", text::Cp1251ToUtf8(cleaned));
          text += text::Cp1251ToUtf8(cleaned) + " (outside " + std::to_string(s.min) + ".." +
                  std::to_string(s.max) + ")";
          break;
        case config_txt::Loaded::State::kNoItem:
          w.Member("state", "no_item").Key("value").Null();
          text += "(no item)";
          break;
        case config_txt::Loaded::State::kNotANumber:
          // The editor stops reading at a selector value that is not a number.
          w.Member("state", "not_a_number").Member("text", text::Cp1251ToUtf8(cleaned));
          error = "'" + text::Cp1251ToUtf8(cleaned) + "' is not a valid integer value (" +
                  std::string(s.key) + ")";
          rc = kExitFailed;
          break;
      }
      w.EndObject();
      text += "\n";
      if (rc != kExitOk) break;
    }
    w.EndArray();
  } else {
    std::vector<config_txt::Setting> chosen;
    for (const config_txt::Setting* s : settings) chosen.push_back(*s);
    // Every key and EXIT in one rewrite, taking turns with other writers of the folder (made
    // when missing, one level, as the editor makes its folder Config).
    if (path.has_parent_path()) fs::create_directory(path.parent_path(), ec);
    if (!config_txt::SaveEntries(Utf8Path(path),
                                 config_txt::SettingEntries(chosen, numbers, /*with_exit=*/true),
                                 &error)) {
      rc = kExitFailed;
    } else {
      w.Key("settings").BeginArray();
      for (size_t i = 0; i < chosen.size(); ++i) {
        w.BeginObject().Member("key", chosen[i].key).Member("value", std::stoi(numbers[i]));
        w.EndObject();
        text += "  " + std::string(chosen[i].key) + " = " + numbers[i] + "\n";
      }
      w.EndArray();
      // As the editor's save says: a file made here holds no hints.
      text = Utf8Path(path) +
             (exists ? ": written\n" : ": not found; a new settings file without hints written\n") +
             text;
    }
  }
  w.Member("ok", rc == kExitOk);
  if (!error.empty()) {
    w.Member("error", error);
    PrintError(lookup.tried.empty() || lookup.found ? Utf8Path(path) : "", error);
  }
  if (g.json) {
    Emit(w.EndObject());
  } else {
    std::printf("%s", text.c_str());
  }
  return rc;
}

}  // namespace

const Command kConfigCommand = {
    "config",
    "Usage: zelvo-bin-cli config show [--file PATH]\n"
    "       zelvo-bin-cli config set KEY=VALUE... [--file PATH]\n"
    "The 48 settings of Config.txt. Without --file, Config/Config.txt of the current folder\n"
    "is used, else the one beside the program, else (for an installed or read-only copy) the\n"
    "one in $XDG_CONFIG_HOME/zelvo-bin, made from the installed default; set makes a new one\n"
    "in the current folder when none exists. KEY is the setting's name with or without\n"
    "\"SET \" (rtcYear); VALUE a number within the setting's range, or for a list setting its\n"
    "index or item text. Files without the [Config] line get it first; set writes the given\n"
    "keys and EXIT=1; as the editor does.\n"
    "JSON: file, action, ok, settings[{key, state, value, item}], error.\n",
    Config,
};

}  // namespace zelvo_cli
