// The settings file of the alternative camera firmware, Config.txt, and its clock-only
// companion Config.bat: the settings table and the file rules, on the INI engine.
//
// Both files live in the folder "Config" relative to the current directory (the window sets
// that to the program's folder first). Values are written as blank, number, blank, ";", the
// way the camera's firmware expects them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/io/folder_lock.h"

namespace config_txt {

inline constexpr char kFolder[] = "Config";
inline constexpr char kTxtFile[] = "Config.txt";
inline constexpr char kBatFile[] = "Config.bat";
inline constexpr char kSection[] = "Config";
inline constexpr char kSectionLine[] = "[Config]";
inline constexpr char kExitKey[] = "EXIT";
inline constexpr char kExitValue[] = "1;";
// The first settings of the table are the camera clock, written alone to Config.bat.
inline constexpr size_t kClockSettings = 5;

enum class Kind { kSpin, kSelector };

struct Setting {
  std::string_view key;      // "SET rtcYear"
  std::string_view control;  // name of its control on the tab
  Kind kind;
  int min;  // range of a spin field; unused for a selector
  int max;
  std::vector<std::string> items;  // selector item texts (UTF-8, Russian mode); index = value
  int start;                       // start value of a spin field, start index of a selector
  std::string_view label;          // caption of the label beside the control (UTF-8)
};

// The 48 settings in the order in which they are written and read.
const std::vector<Setting>& Settings();

// A group box of the tab holding settings [first, last] (indexes into Settings()).
struct Group {
  std::string_view control;
  std::string_view caption;
  size_t first;
  size_t last;
};
const std::vector<Group>& Groups();

// objectName of a setting's label: the key without "SET " followed by "Label".
std::string LabelName(const Setting& setting);

// The value text of a setting: blank, the number text, blank, ";" (an empty number text gives
// blank, blank, ";").
std::string ValueText(std::string_view number_text);
// A value as read, with every blank and every ";" removed.
std::string CleanValue(std::string_view raw);
// A whole decimal number with an optional sign that fits in 32 bits, as the conversion to an
// integer accepts it; nullopt otherwise (empty text included).
std::optional<int> ParseDecimal(std::string_view text);

// What a cleaned value from the file means for its setting.
struct Loaded {
  enum class State {
    kEmpty,       // spin field: no value, the field is emptied
    kNumber,      // spin field value within its range, or selector index
    kNoItem,      // selector number that matches no item: nothing chosen
    kNotANumber,  // selector text that is not a decimal number: the read stops here
    kAsWritten,   // spin field text that is no number of its range: shown as it is, marked
  };
  State state;
  int number = 0;
};
Loaded Interpret(const Setting& setting, std::string_view cleaned);

// A UTF-8 byte-order mark, which some editors put in front of the file. It is not part of the
// first line: "[Config]" behind it is the section line, and a rewrite keeps it in front.
inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// True when some line of `bytes` is exactly "[Config]" up to letter case (blanks count).
bool HasSectionLine(std::string_view bytes);
// The file as lines (CR LF, LF and CR each end a line), "[Config]" put first when no line is the
// section line, every line followed by CR LF.
std::string WithSectionLine(std::string_view bytes);

// The values of one file, read once: every key of the first [Config] section (after the section
// line is made sure of, in memory) with its first value.
class ConfigValues {
 public:
  static ConfigValues Parse(std::string_view bytes);
  // The value of `key` with every blank and ";" removed; empty when the key is missing.
  std::string Cleaned(std::string_view key) const;

 private:
  std::unordered_map<std::string, std::string> values_;  // lower-case key -> trimmed value
};

// The most a Config.txt (or Config.bat) may hold: real ones are a few KiB, and a 32 MB file
// still reads within a second; a larger one is refused at once, unread, by a read and a save.
inline constexpr uint64_t kMaxFileSize = uint64_t{64} << 20;

// Reads the file at `path` once (a regular file, opened read-only; nothing is written). nullopt
// with the reason when it cannot be read (for a file above kMaxFileSize its size and the bound).
std::optional<ConfigValues> LoadValues(const std::string& path, std::string* error);

// One key and its value text, as a save writes them.
struct Entry {
  std::string key;
  std::string value;
};
// The entries of a save: settings[i] with ValueText(numbers[i]), then EXIT=1; when asked.
std::vector<Entry> SettingEntries(std::span<const Setting> settings,
                                  const std::vector<std::string>& numbers, bool with_exit);
// The file's bytes after a save: the section line made sure of, each entry's line replaced in
// place or, when missing, added at the end of the section in the given order. Every line ends
// in CR LF; a leading byte-order mark stays in front.
std::string WithEntries(std::string_view bytes, std::span<const Entry> entries);
// How a save waits for another save of the same folder: up to `attempts` tries of its lock,
// `pause` between two (the real pause sleeps kLockPause), then it gives up with a reason.
inline constexpr std::chrono::milliseconds kLockPause = zelvo::io::kFolderLockPause;
using LockRetry = zelvo::io::LockRetry;
// One save of `path`: under a lock on the folder of the file replaced (another save of this
// program is waited for, a bounded time), the file is read as it is then, changed by
// WithEntries and replaced once, all or nothing. A missing file is created (its folder must
// exist); a read-only file is refused; a symbolic link is written through to its target only
// when that lies in the link's folder. False with the reason.
bool SaveEntries(const std::string& path, std::span<const Entry> entries, std::string* error,
                 const LockRetry& retry = {});

// Creates the folder "Config" when missing. False with the reason when it cannot be created
// or a non-folder stands in its place.
bool EnsureFolder(std::string* error);

}  // namespace config_txt
