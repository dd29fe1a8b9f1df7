// zelvo-bin-cli: the firmware editor's work from a command line, on the same core functions as
// the editor's window (search, firmware information, camera settings, settings block,
// Config.txt), for batch patching and scripts.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/json_writer.h"
#include "cli/settings_lookup.h"
#include "common/io/checked_io.h"
#include "common/text/ascii.h"
#include "common/text/cp1251.h"
#include "editor/config_txt/config_txt.h"
#include "editor/functions/binary_file.h"
#include "editor/functions/camera_functions.h"
#include "editor/functions/firmware_info_crc32.h"
#include "editor/functions/firmware_info_text.h"
#include "editor/functions/image_edit.h"
#include "editor/functions/signature_table.h"
#include "editor/search/find_in_file.h"
#include "editor/search/number_text.h"
#include "editor/settings_block/settings_block.h"
#include "editor/shell/language_table.h"

extern const char kEnglishTable[];

namespace {

namespace cf = camera_functions;
namespace sb = settings_block;
namespace fs = std::filesystem;
// Paths are UTF-8 here and wide names at the system's edge (see checked_io.h).
using cli::JsonWriter;
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;

constexpr char kProgram[] = "zelvo-bin-cli";

// Exit codes; a run over several files ends with the highest one met.
enum Exit : int {
  kExitOk = 0,
  kExitNotFound = 1,  // pattern, signature or marker absent; a value outside its range
  kExitUsage = 2,     // bad command line
  kExitFailed = 3,    // a file could not be read or written, or ended too early
};

constexpr char kExitCodes[] =
    "Exit codes:\n"
    "  0  success\n"
    "  1  not found: the pattern, a signature or a marker is absent, or a value is out of range\n"
    "  2  usage error: unknown command, option, setting name or value\n"
    "  3  a file could not be read or written, or ended too early\n"
    "With several files the highest code met is returned; every file is still processed.\n";

constexpr char kMainHelp[] =
    "Usage: zelvo-bin-cli [--json] [--lang en|ru] COMMAND ARGS...\n"
    "\n"
    "Commands (zelvo-bin-cli COMMAND --help for each):\n"
    "  info FILE...                      CRC-32, size, sensor and version of firmware images\n"
    "  find FILE PATTERN [--text|--nocase] [--start N]\n"
    "                                    first offset of a byte pattern or a text\n"
    "  get FILE... [SETTING...]          decoded camera settings with their signature offsets\n"
    "  set FILE... SETTING=VALUE... [--dry-run] [--backup]\n"
    "                                    apply presets and brightness in place\n"
    "  block FILE export|import|show [TEMP]\n"
    "                                    the 53-byte settings block\n"
    "  config show|set [KEY=VALUE...] [--file PATH]\n"
    "                                    the Config.txt settings of the camera\n"
    "\n"
    "Options:\n"
    "  --json       one JSON object per file or operation on standard output\n"
    "  --lang LANG  texts of the editor's Russian (ru) or English (en, default) mode\n"
    "  --help       this text, or a command's own\n"
    "\n"
    "Files are changed by writing a hidden working file beside them (.NAME.new-*) and renaming\n"
    "it over the file. Before it writes, each write removes the working files that a killed\n"
    "write of the same file left behind, unless a live writer still holds them.\n"
    "\n";

struct CommandHelp {
  std::string_view name;
  std::string_view text;
};

constexpr CommandHelp kCommandHelp[] = {
    {"info",
     "Usage: zelvo-bin-cli info FILE...\n"
     "The firmware information group: CRC-32 (8 hex digits), size, sensor and version texts.\n"
     "An image without the sensor or version marker is shown with \"marker not found\" and\n"
     "ends with exit code 1.\n"
     "JSON: file, ok, crc32, size, size_text, sensor, version, error.\n"},
    {"find",
     "Usage: zelvo-bin-cli find FILE PATTERN [--text | --nocase] [--start N]\n"
     "The first offset of PATTERN at or after N (decimal, or hex with 0x), as the search tab\n"
     "gives it: 8 hex digits and decimal. PATTERN is hex byte pairs (blanks allowed), or with\n"
     "--text a text matched exactly, with --nocase a text in either letter case (Windows-1251,\n"
     "Cyrillic included). Exit code 1 and FFFFFFFF -1 when not found.\n"
     "JSON: file, pattern, mode (hex|text|nocase), start, found, offset_hex, offset, error.\n"},
    {"get",
     "Usage: zelvo-bin-cli get FILE... [resolution|fps|rotation|exposure|brightness]...\n"
     "The values the Read buttons report (all five by default), with the offset of the\n"
     "signature found and the four bytes behind it.\n"
     "JSON: file, ok, settings{NAME: found, value, in_range, bytes, signature,\n"
     "signature_offset, position}, error.\n"},
    {"set",
     "Usage: zelvo-bin-cli set FILE... SETTING=VALUE... [--dry-run] [--backup]\n"
     "Writes the bytes the window's preset and Write put into the image, at the same places:\n"
     "  resolution=320|640|720|1280 (or 640x480 ...)\n"
     "  fps=31|25|15\n"
     "  rotation=180%|<z>|180%+<z>|normally (or 180, z, mirror, 180z, normal)\n"
     "  exposure=usually|1(8A)|2(9A) (or normal, 1, 2, 8A, 9A)\n"
     "  (the Russian captions of the window's presets are taken as well)\n"
     "  brightness=0..255\n"
     "Every setting of a file is located first; a file missing one is left unchanged.\n"
     "--dry-run prints the changes (offset, old bytes, new bytes) and writes nothing;\n"
     "--backup keeps FILE as it was in FILE.bak first; when that fails, FILE is not touched\n"
     "(and an earlier FILE.bak stays). All settings of a file are one change: a new copy of\n"
     "FILE renamed over it, so a killed run leaves the old or the new image. One line per file.\n"
     "JSON: file, ok, written, backup, changes[{setting, position, offsets, old, new}], error.\n"},
    {"block",
     "Usage: zelvo-bin-cli block FILE export TEMP | block FILE import TEMP | block FILE show\n"
     "export copies the 53 bytes of the settings block to TEMP (replaced; never the image\n"
     "itself); import copies them back from TEMP, which must hold exactly 53 bytes, and writes\n"
     "the two checksum bytes (the byte sum of TEMP) behind them, all in one change or none;\n"
     "show lists the 53 bytes with the descriptions of their offsets.\n"
     "JSON: file, action, ok, position, position_hex, copied, checksum, bytes,\n"
     "cells[{offset, byte, description, read_only}], error.\n"},
    {"config",
     "Usage: zelvo-bin-cli config show [--file PATH]\n"
     "       zelvo-bin-cli config set KEY=VALUE... [--file PATH]\n"
     "The 48 settings of Config.txt. Without --file, Config/Config.txt of the current folder\n"
     "is used, else the one beside the program, else (for an installed or read-only copy) the\n"
     "one in $XDG_CONFIG_HOME/zelvo-bin, made from the installed default; set makes a new one\n"
     "in the current folder when none exists. KEY is the setting's name with or without\n"
     "\"SET \" (rtcYear); VALUE a number within the setting's range, or for a list setting its\n"
     "index or item text. Files without the [Config] line get it first; set writes the given\n"
     "keys and EXIT=1; as the editor does.\n"
     "JSON: file, action, ok, settings[{key, state, value, item}], error.\n"},
};

struct Global {
  bool json = false;
  bool russian = false;
};

int Worse(int a, int b) { return a > b ? a : b; }

void PrintError(const std::string& file, const std::string& reason) {
  if (file.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
  } else {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), reason.c_str());
  }
}

void Emit(const JsonWriter& w) { std::printf("%s\n", w.str().c_str()); }

int Usage(const std::string& reason) {
  PrintError("", reason + " (see --help)");
  return kExitUsage;
}

// True when UTF-8 `text` holds a Cyrillic letter (U+0400 to U+04FF).
bool HasCyrillic(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xD0 && b <= 0xD3) return true;
  }
  return false;
}

// English output: the editor's tables write a few Latin-looking letters in Cyrillic
// ("2592х1944", "(СA)"); they become their Latin twins.
std::string Latin(std::string text) {
  static constexpr std::pair<std::string_view, char> kTwins[] = {
      {"а", 'a'}, {"А", 'A'}, {"В", 'B'}, {"с", 'c'}, {"С", 'C'}, {"е", 'e'},
      {"Е", 'E'}, {"Н", 'H'}, {"К", 'K'}, {"М", 'M'}, {"о", 'o'}, {"О", 'O'},
      {"р", 'p'}, {"Р", 'P'}, {"Т", 'T'}, {"х", 'x'}, {"Х", 'X'}, {"у", 'y'},
  };
  for (const auto& [cyrillic, latin] : kTwins) {
    for (size_t at = text.find(cyrillic); at != std::string::npos; at = text.find(cyrillic, at)) {
      text.replace(at, cyrillic.size(), 1, latin);
    }
  }
  return text;
}

std::string Hex8(int64_t value) { return number_text::OffsetHex(static_cast<int32_t>(value)); }

std::string BytesText(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += cf::ByteText(bytes[i]);
  }
  return out;
}

std::optional<int64_t> ParseNumber(std::string_view text, int64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > max) {
    return std::nullopt;
  }
  return value;
}

// Why `file` cannot be read as an image ("" when it can): missing, or not a regular file, or
// the system's reason. Reads open read-only, so a write-protected image reads as any other.
std::string ImageProblem(const std::string& file) {
  if (zelvo::io::KindOf(file) == zelvo::io::PathKind::kMissing) return "no such file";
  zelvo::io::InputFile image;
  return image.Open(file) ? std::string() : image.error().reason;
}

// Lookup on the image itself; a file error lands in `error`.
signatures::Lookup FileLookup(const std::string& file, std::string* error) {
  return [&file, error](signatures::SignatureId id) {
    return signatures::FindSignatureData(file, id, error);
  };
}

// ---- info ----

int Info(const Global& g, const std::vector<std::string>& files) {
  int rc = kExitOk;
  for (const std::string& file : files) {
    std::string error;
    std::optional<uint32_t> crc = FileCRC32(file, &error);
    firmware_info::InfoText sensor, version;
    // Which markers the image lacks: the window still shows their "not found" texts.
    bool sensor_found = false, version_found = false;
    const signatures::Lookup lookup = FileLookup(file, &error);
    auto noting = [&lookup](bool* found) {
      return [&lookup, found](signatures::SignatureId id) {
        const int64_t offset = lookup(id);
        if (offset >= 0) *found = true;
        return offset;
      };
    };
    if (crc) {
      sensor = firmware_info::SensorInfo(file, noting(&sensor_found), g.russian);
      if (sensor.ok) version = firmware_info::VersionInfo(file, noting(&version_found), g.russian);
      if (!sensor.ok) error = error.empty() ? sensor.error : error;
      if (sensor.ok && !version.ok) error = error.empty() ? version.error : error;
    }
    const bool ok = crc && sensor.ok && version.ok;
    if (ok && !(sensor_found && version_found)) rc = Worse(rc, kExitNotFound);
    const int64_t size = std::max<int64_t>(zelvo::FileSizeOf(file), 0);  // also above 2 GiB
    const std::string crc_text = crc ? Hex8(static_cast<int32_t>(*crc)) : "";
    if (!ok) {
      PrintError(file, error);
      rc = Worse(rc, kExitFailed);
    }
    if (g.json) {
      JsonWriter w;
      w.BeginObject().Member("file", file).Member("ok", ok);
      if (ok) {
        w.Member("crc32", crc_text)
            .Member("size", size)
            .Member("size_text", firmware_info::SizeText(size, g.russian))
            .Member("sensor", sensor.text)
            .Member("version", version.text);
      } else {
        w.Member("error", error);
      }
      Emit(w.EndObject());
    } else if (ok) {
      std::printf("%s\n  CRC32:   %s\n  Size:    %s\n  Sensor:  %s\n  Version: %s\n", file.c_str(),
                  crc_text.c_str(), firmware_info::SizeText(size, g.russian).c_str(),
                  sensor.text.c_str(), version.text.c_str());
    }
  }
  return rc;
}

// ---- find ----

int Find(const Global& g, const cli::Parsed& p) {
  if (p.positional.size() != 2) return Usage("find needs FILE and PATTERN");
  const std::string& file = p.positional[0];
  const std::string& typed = p.positional[1];
  if (p.Has("text") && p.Has("nocase")) return Usage("--text and --nocase exclude each other");
  uint8_t mode = kSearchHex;
  const char* mode_name = "hex";
  if (p.Has("text")) mode = kSearchText, mode_name = "text";
  if (p.Has("nocase")) mode = kSearchTextNoCase, mode_name = "nocase";
  int64_t start = 0;
  if (p.Has("start")) {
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
  const size_t bytes =
      mode == kSearchHex ? SearchEngine.KeepHexDigits(pattern).size() / 2 : pattern.size();
  if (bytes == 0 || bytes > kMaxPatternBytes) {
    return Usage("the pattern must hold 1 to " + std::to_string(kMaxPatternBytes) + " bytes");
  }
  std::string error = ImageProblem(file);
  int32_t found = -1;
  if (error.empty()) {
    found =
        SearchEngine.FindInFile(file, pattern, static_cast<uint32_t>(start), mode, nullptr, &error);
  }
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

// ---- settings: get and set ----

struct SettingName {
  std::string_view name;
  cf::Group group;
};
constexpr SettingName kSettingNames[] = {
    {"resolution", cf::Group::kResolution}, {"fps", cf::Group::kFps},
    {"rotation", cf::Group::kRotation},     {"exposure", cf::Group::kExposition},
    {"brightness", cf::Group::kBright},
};

const SettingName* FindSettingName(std::string_view name) {
  for (const SettingName& s : kSettingNames) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// One setting of one image: where it is and what it holds.
struct Located {
  int64_t position = -1;  // -1 absent
  signatures::SignatureId signature{};
  int signature_index = -1;  // into the layout's signatures
  std::array<int64_t, 4> offsets{};
  cf::Bytes4 bytes{};
  std::string error;  // a file error
};

Located LocateAndRead(const std::string& file, const cf::FunctionLayout& layout) {
  Located l;
  // A missing image would read as one without signatures.
  l.error = ImageProblem(file);
  if (!l.error.empty()) return l;
  const cf::SettingPlace place = cf::LocateSetting(layout, FileLookup(file, &l.error));
  if (place.position == signatures::kLookupError) return l;
  if (place.position < 0) return l;
  l.signature = layout.signatures[static_cast<size_t>(place.signature)];
  l.signature_index = place.signature;
  const cf::IoResult read = cf::ReadSetting(file, layout, place.position);
  if (!read.ok) {
    l.error = read.error;
    return l;
  }
  zelvo::io::InputFile image;
  if (!image.Open(file)) {
    l.error = image.error().Text();
    return l;
  }
  auto offsets = cf::LocateBytes(layout, place.position, [&](int64_t pos) {
    uint8_t b = 0;
    auto got = image.ReadAt(&b, 1, static_cast<uint64_t>(pos));
    return got && *got == 1 ? std::optional<uint8_t>(b) : std::nullopt;
  });
  if (!offsets) {
    l.error =
        image.error().reason.empty() ? "the image ends inside the setting" : image.error().Text();
    return l;
  }
  l.position = place.position;
  l.offsets = *offsets;
  l.bytes = read.bytes;
  return l;
}

int Get(const Global& g, const cli::Parsed& p) {
  std::vector<std::string> files;
  std::vector<const SettingName*> wanted;
  for (const std::string& arg : p.positional) {
    if (const SettingName* s = FindSettingName(arg)) {
      wanted.push_back(s);
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) return Usage("get needs at least one FILE");
  if (wanted.empty()) {
    for (const SettingName& s : kSettingNames) wanted.push_back(&s);
  }
  int rc = kExitOk;
  for (const std::string& file : files) {
    JsonWriter w;
    w.BeginObject().Member("file", file);
    std::string text = file + "\n";
    std::string error;
    int file_rc = kExitOk;
    w.Key("settings").BeginObject();
    for (const SettingName* s : wanted) {
      const cf::FunctionLayout& layout = cf::Layout(s->group);
      const Located l = LocateAndRead(file, layout);
      if (!l.error.empty()) {
        error = l.error;
        file_rc = kExitFailed;
        break;
      }
      w.Key(s->name).BeginObject();
      const std::string name(s->name);
      if (l.position < 0) {
        w.Member("found", false);
        text += "  " + name + ": " + (g.russian ? "не найдено" : "not found") + "\n";
        file_rc = Worse(file_rc, kExitNotFound);
      } else {
        cf::Decoded value = cf::Decode(layout, l.bytes, g.russian);
        if (!g.russian) value.text = Latin(value.text);
        const int64_t signature_offset =
            l.position - static_cast<int64_t>(signatures::SignatureLength(l.signature));
        const std::string bytes = BytesText(l.bytes.data(), 4);
        const std::string_view sig = signatures::GetSignature(l.signature).hex;
        w.Member("found", true)
            .Member("value", value.text)
            .Member("in_range", value.in_range)
            .Member("bytes", bytes)
            .Member("signature", sig)
            .Member("signature_offset", signature_offset)
            .Member("position", l.position);
        text += "  " + name + ": " + value.text + (value.in_range ? "" : " (out of range)") +
                "  [" + bytes + "; signature " + std::string(sig) + " at " +
                Hex8(signature_offset) + " (" + std::to_string(signature_offset) + ")]\n";
        if (!value.in_range) file_rc = Worse(file_rc, kExitNotFound);
      }
      w.EndObject();
    }
    w.EndObject();
    w.Member("ok", file_rc == kExitOk);
    if (!error.empty()) {
      w.Member("error", error);
      PrintError(file, error);
    }
    if (g.json) {
      Emit(w.EndObject());
    } else if (error.empty()) {
      std::printf("%s", text.c_str());
    }
    rc = Worse(rc, file_rc);
  }
  return rc;
}

struct Assignment {
  const SettingName* setting;
  cf::Bytes4 bytes;
  const cf::Preset* preset;  // nullptr for the brightness
};

// A value of `setting=value`: a preset caption or plain word, or the brightness position.
std::optional<Assignment> SettingValue(const SettingName& s, const std::string& value) {
  const cf::FunctionLayout& layout = cf::Layout(s.group);
  if (s.group == cf::Group::kBright) {
    auto n = ParseNumber(value, 255);
    if (!n || value.starts_with("0x")) return std::nullopt;
    return Assignment{&s, cf::BrightnessBytes(static_cast<int>(*n)), nullptr};
  }
  const cf::Preset* preset = cf::FindPreset(layout, value);
  if (!preset) return std::nullopt;
  return Assignment{&s, preset->bytes, preset};
}

std::string PresetChoices(const SettingName& s, bool russian) {
  if (s.group == cf::Group::kBright) return "a number from 0 to 255";
  std::string out;
  for (const cf::Preset& p : cf::Layout(s.group).presets) {
    for (const char* caption : {p.caption, p.en_caption}) {
      if (!caption || (!russian && HasCyrillic(caption))) continue;
      if (!out.empty()) out += ", ";
      out += caption;
    }
  }
  return out;
}

int Set(const Global& g, const cli::Parsed& p) {
  std::vector<std::string> files;
  std::vector<Assignment> assignments;
  for (const std::string& arg : p.positional) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      files.push_back(arg);
      continue;
    }
    const SettingName* s = FindSettingName(arg.substr(0, eq));
    if (!s) return Usage("unknown setting \"" + arg.substr(0, eq) + "\"");
    auto assignment = SettingValue(*s, arg.substr(eq + 1));
    if (!assignment) {
      return Usage("\"" + arg.substr(eq + 1) + "\" is no value of " + std::string(s->name) +
                   "; use " + PresetChoices(*s, g.russian));
    }
    for (const Assignment& a : assignments) {
      if (a.setting == s) return Usage(std::string(s->name) + " is given twice");
    }
    assignments.push_back(*assignment);
  }
  if (files.empty() || assignments.empty()) return Usage("set needs FILE... and SETTING=VALUE...");
  // In the order of the window's groups, whatever the order typed.
  std::sort(assignments.begin(), assignments.end(), [](const Assignment& a, const Assignment& b) {
    return a.setting->group < b.setting->group;
  });
  const bool dry_run = p.Has("dry-run");
  const bool backup = p.Has("backup");

  int rc = kExitOk;
  for (const std::string& file : files) {
    std::vector<Located> places;
    std::string error;
    int file_rc = kExitOk;
    // A change holds the image's lock from the first look until the new image is in place.
    image_edit::ImageEdit image;
    if (!dry_run && !image.Open(file)) {
      error =
          zelvo::io::KindOf(file) == zelvo::io::PathKind::kMissing ? "no such file" : image.error();
      file_rc = kExitFailed;
    }
    for (const Assignment& a : assignments) {
      if (file_rc != kExitOk) break;
      places.push_back(LocateAndRead(file, cf::Layout(a.setting->group)));
      if (!places.back().error.empty()) {
        error = places.back().error;
        file_rc = kExitFailed;
        break;
      }
      if (places.back().position < 0) {
        error = "no " + std::string(a.setting->name) + " signature in the image; nothing written";
        file_rc = kExitNotFound;
        break;
      }
      // The presets the window disables for this image are refused for the same reason.
      const cf::FunctionLayout& layout = cf::Layout(a.setting->group);
      if (a.preset && !cf::PresetOffered(layout, places.back().signature_index, *a.preset)) {
        error = std::string(a.setting->name) + "=" + a.preset->caption +
                " is not offered for this image: its " + std::string(a.setting->name) +
                " is found by the signature " +
                std::string(signatures::GetSignature(places.back().signature).hex) +
                ", where the window disables the " + a.preset->caption + " preset; nothing written";
        file_rc = kExitNotFound;
        places.back().position = -1;
        break;
      }
    }
    std::string backup_path;
    size_t written = 0;
    if (file_rc == kExitOk && !dry_run) {
      for (size_t i = 0; i < assignments.size(); ++i) {
        for (int k = 0; k < 4; ++k) image.Set(places[i].offsets[k], assignments[i].bytes[k]);
      }
      // Every setting of the file in one new image, renamed over the old one; an earlier backup
      // stays until the new one is complete, and without its backup there is no change.
      const std::string wanted_backup = backup ? image_edit::BackupPath(file) : "";
      const bool committed = image.CommitWithBackup(wanted_backup);
      if (image.backup_written()) backup_path = wanted_backup;
      if (committed) {
        written = assignments.size();
      } else {
        error = image.error() + (backup && !image.backup_written() ? "; nothing written" : "");
        file_rc = kExitFailed;
      }
    }
    JsonWriter w;
    w.BeginObject()
        .Member("file", file)
        .Member("ok", file_rc == kExitOk)
        .Member("written", !dry_run && written > 0);
    if (backup_path.empty()) {
      w.Key("backup").Null();
    } else {
      w.Member("backup", backup_path);
    }
    std::string line = file + ": ";
    line += file_rc != kExitOk ? "error" : dry_run ? "would write" : "written";
    w.Key("changes").BeginArray();
    for (size_t i = 0; i < places.size() && places[i].position >= 0; ++i) {
      const Assignment& a = assignments[i];
      const Located& l = places[i];
      const std::string old_bytes = BytesText(l.bytes.data(), 4);
      const std::string new_bytes = BytesText(a.bytes.data(), 4);
      w.BeginObject()
          .Member("setting", a.setting->name)
          .Member("position", l.position)
          .Key("offsets")
          .BeginArray();
      for (int64_t o : l.offsets) w.Int(o);
      w.EndArray().Member("old", old_bytes).Member("new", new_bytes).EndObject();
      line += (i ? "; " : " ") + std::string(a.setting->name) + " at " + Hex8(l.position) + " " +
              old_bytes + " -> " + new_bytes;
    }
    w.EndArray();
    if (!error.empty()) {
      w.Member("error", error);
      line += ": " + error;
      PrintError(file, error);
    }
    if (g.json) {
      Emit(w.EndObject());
    } else {
      std::printf("%s\n", line.c_str());
    }
    rc = Worse(rc, file_rc);
  }
  return rc;
}

// ---- block ----

int Block(const Global& g, const cli::Parsed& p) {
  if (p.positional.size() < 2) return Usage("block needs FILE and export, import or show");
  const std::string& file = p.positional[0];
  const std::string& action = p.positional[1];
  const bool needs_temp = action == "export" || action == "import";
  if (!needs_temp && action != "show") return Usage("unknown block action \"" + action + "\"");
  if (p.positional.size() != (needs_temp ? 3u : 2u)) {
    return Usage(needs_temp ? "block " + action + " needs FILE and TEMP" : "block show needs FILE");
  }
  const std::string temp = needs_temp ? p.positional[2] : "";

  JsonWriter w;
  w.BeginObject().Member("file", file).Member("action", action);
  std::string error;
  int rc = kExitOk;
  std::string text;
  error = ImageProblem(file);
  const int64_t marker = error.empty() ? signatures::FindSignatureOffset(
                                             file, signatures::SignatureId::kSettingsBlock, &error)
                                       : signatures::kLookupError;
  if (marker == signatures::kLookupError) {
    rc = kExitFailed;
  } else if (marker < 0) {
    error = "settings block marker not found";
    rc = kExitNotFound;
  } else {
    const std::string hex = signatures::CompactHex(
        signatures::GetSignature(signatures::SignatureId::kSettingsBlock).hex);
    const int64_t position = sb::BlockPosition(marker, hex.size());
    w.Member("position", position).Member("position_hex", Hex8(position));
    text = file + ": settings block at " + Hex8(position) + " (" + std::to_string(position) + ")";
    if (action == "export" || action == "import") {
      sb::CopyResult copy;
      std::optional<uint32_t> sum;
      if (action == "export") {
        copy = sb::CopyFirmwareToTemp(file, position, temp, 0, sb::kBlockSize);
      } else if (const std::string problem = ImageProblem(temp); !problem.empty()) {
        copy.error = temp + ": " + problem;
      } else if ((sum = sb::Checksum32OfFile(temp, &copy.error))) {
        copy = sb::CopyTempToFirmware(temp, 0, file, position, sb::kBlockSize, *sum);
      }
      w.Member("temp", temp).Member("copied", copy.copied);
      if (sum) w.Member("checksum", sb::FormatChecksum32(*sum));
      if (!copy.ok) {
        error = copy.error;
        rc = kExitFailed;
      } else if (copy.copied < copy.requested || (action == "import" && !copy.checksum_written)) {
        error = "bytes copied: " + std::to_string(copy.copied) + " of " +
                std::to_string(copy.requested) + ", the file ended early" +
                (action == "import" ? "; no checksum written" : "");
        rc = kExitFailed;
      } else {
        text += action == "export" ? ": 53 bytes exported to " + temp
                                   : ": 53 bytes imported from " + temp + ", checksum " +
                                         sb::FormatChecksum32(*sum);
      }
      text += "\n";
    } else {
      const sb::CellsRead cells = sb::ReadCells(file, position);
      if (!cells.ok) {
        error = cells.error;
        rc = kExitFailed;
      } else {
        text += "\n";
        std::map<int, const sb::Description*> described;
        for (const sb::Description& d : sb::Descriptions()) described[d.offset] = &d;
        w.Member("bytes", BytesText(cells.bytes.data(), cells.bytes.size()));
        w.Key("cells").BeginArray();
        for (size_t i = 0; i < cells.bytes.size(); ++i) {
          const int offset = static_cast<int>(i);
          auto d = described.find(offset);
          const std::string description = d == described.end() ? ""
                                          : g.russian          ? d->second->ru
                                                               : Latin(d->second->en);
          const std::string byte = cf::ByteText(cells.bytes[i]);
          w.BeginObject()
              .Member("offset", offset)
              .Member("byte", byte)
              .Member("description", description)
              .Member("read_only", sb::IsReadOnlyCell(offset))
              .EndObject();
          char row[32];
          std::snprintf(row, sizeof row, "  %02X  %s  ", offset, byte.c_str());
          text += row + description + "\n";
        }
        w.EndArray();
        if (cells.bytes.size() < static_cast<size_t>(sb::kBlockSize)) {
          error =
              "bytes read: " + std::to_string(cells.bytes.size()) + " of 53, the file ended early";
          rc = kExitFailed;
        }
      }
    }
  }
  w.Member("ok", rc == kExitOk);
  if (!error.empty()) {
    w.Member("error", error);
    PrintError(file, error);
  }
  if (g.json) {
    Emit(w.EndObject());
  } else if (rc == kExitOk) {
    std::printf("%s", text.c_str());
  }
  return rc;
}

// ---- config ----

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

int Config(const Global& g, const cli::Parsed& p) {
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

int main(int argc, char** argv) {
  // A write past `ulimit -f` fails with its reason like any failed write.
  zelvo::io::IgnoreFileSizeSignal();
  std::vector<std::string> args = cli::Utf8Arguments(argc, argv);
  Global g;
  const cli::OptionSpec common[] = {
      {"json", false}, {"lang", true},     {"help", false},   {"text", false}, {"nocase", false},
      {"start", true}, {"dry-run", false}, {"backup", false}, {"file", true},
  };
  cli::Parsed p;
  std::string error;
  if (!cli::Parse(args, common, &p, &error)) return Usage(error);
  g.json = p.Has("json");
  if (p.Has("lang")) {
    if (p.Value("lang") != "ru" && p.Value("lang") != "en") return Usage("--lang is ru or en");
    g.russian = p.Value("lang") == "ru";
  }
  if (p.positional.empty()) {
    if (p.Has("help")) {
      std::printf("%s%s", kMainHelp, kExitCodes);
      return kExitOk;
    }
    return Usage("no command");
  }
  const std::string command = p.positional.front();
  p.positional.erase(p.positional.begin());
  const CommandHelp* help = nullptr;
  for (const CommandHelp& h : kCommandHelp) {
    if (h.name == command) help = &h;
  }
  if (!help) return Usage("unknown command \"" + command + "\"");
  if (p.Has("help")) {
    std::printf("%.*s\n%s", static_cast<int>(help->text.size()), help->text.data(), kExitCodes);
    return kExitOk;
  }
  // Each command takes only its own options.
  const std::map<std::string, std::set<std::string>> own = {
      {"find", {"text", "nocase", "start"}}, {"set", {"dry-run", "backup"}}, {"config", {"file"}}};
  for (const auto& [option, value] : p.options) {
    if (option == "json" || option == "lang") continue;
    auto it = own.find(command);
    if (it == own.end() || !it->second.count(option)) {
      return Usage("--" + option + " is no option of " + command);
    }
  }
  if (command == "info") {
    if (p.positional.empty()) return Usage("info needs at least one FILE");
    return Info(g, p.positional);
  }
  if (command == "find") return Find(g, p);
  if (command == "get") return Get(g, p);
  if (command == "set") return Set(g, p);
  if (command == "block") return Block(g, p);
  return Config(g, p);
}
