// zelvo-bin-cli set: the bytes of the window's presets and brightness written into images.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/zelvo_bin/setting_places.h"
#include "cli/zelvo_bin/zelvo_context.h"
#include "common/io/checked_io.h"
#include "editor/functions/image_edit.h"

namespace zelvo_cli {
namespace {

namespace cf = camera_functions;
using cli::JsonWriter;

// One SETTING=VALUE from the command line: the four bytes to write and, for a preset, the preset
// itself, so that it can be checked against the image's signature.
struct Assignment {
  const SettingName* setting;
  cf::Bytes4 bytes;
  const cf::Preset* preset;  // nullptr for the brightness
};

// A value of `setting=value`: a preset caption or plain word, or the brightness position.
std::optional<Assignment> SettingValue(const SettingName& s, const std::string& value) {
  const cf::FunctionLayout& layout = cf::Layout(s.group);
  if (s.group == cf::Group::kBright) {
    // Brightness is a decimal number from 0 to 255; a value starting with 0x is refused even when
    // ParseNumber would take it.
    auto n = ParseNumber(value, 255);
    if (!n || value.starts_with("0x")) return std::nullopt;
    return Assignment{&s, cf::BrightnessBytes(static_cast<int>(*n)), nullptr};
  }
  const cf::Preset* preset = cf::FindPreset(layout, value);
  if (!preset) return std::nullopt;
  return Assignment{&s, preset->bytes, preset};
}

// The choices named in the usage error: brightness gets its range, and a preset group gets every
// non-null caption, with Cyrillic ones left out in English mode.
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

// Files and assignments are told apart by an '=' in the argument. Every setting of a file is
// located before anything is written, and all of a file's bytes go in one ImageEdit commit, so a
// file gets either all its changes or none; the result is the worst code over all files.
int Set(const Context& g, const cli::Parsed& p) {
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
    // FindSettingName returns pointers into kSettingNames, so pointer equality finds a setting
    // given twice.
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
    // A dry run neither opens nor locks the image.
    if (!dry_run && !image.Open(file)) {
      error =
          zelvo::io::KindOf(file) == zelvo::io::PathKind::kMissing ? "no such file" : image.error();
      file_rc = kExitFailed;
    }
    // Stops at the first setting that cannot be located or is refused, so places can hold fewer
    // entries than assignments; nothing is written then.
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
      // Whether a preset is offered depends on which of the layout's signatures found the setting.
      if (a.preset && !cf::PresetOffered(layout, places.back().signature_index, *a.preset)) {
        error = std::string(a.setting->name) + "=" + a.preset->caption +
                " is not offered for this image: its " + std::string(a.setting->name) +
                " is found by the signature " +
                std::string(signatures::GetSignature(places.back().signature).hex) +
                ", where the window disables the " + a.preset->caption + " preset; nothing written";
        file_rc = kExitNotFound;
        // Marks this entry absent so that the change list below stops before it.
        places.back().position = -1;
        break;
      }
    }
    std::string backup_path;
    size_t written = 0;
    if (file_rc == kExitOk && !dry_run) {
      for (size_t i = 0; i < assignments.size(); ++i) {
        // Each of the four bytes goes to its own offset from LocateBytes; the offsets need not be
        // adjacent.
        for (int k = 0; k < 4; ++k) image.Set(places[i].offsets[k], assignments[i].bytes[k]);
      }
      // Every setting of the file in one new image, renamed over the old one; an earlier backup
      // stays until the new one is complete, and without its backup there is no change.
      const std::string wanted_backup = backup ? image_edit::BackupPath(file) : "";
      const bool committed = image.CommitWithBackup(wanted_backup);
      // Recorded whenever the backup was written, also when the commit then failed.
      if (image.backup_written()) backup_path = wanted_backup;
      if (committed) {
        written = assignments.size();
      } else {
        // "nothing written" is added only when a requested backup could not be written.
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
    // A file error takes precedence over the dry-run label.
    line += file_rc != kExitOk ? "error" : dry_run ? "would write" : "written";
    w.Key("changes").BeginArray();
    // Lists the located entries up to the first refused or missing one; in a dry run these are the
    // changes that would be written, with their old and new bytes.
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

}  // namespace

const Command kSetCommand = {
    "set",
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
    "JSON: file, ok, written, backup, changes[{setting, position, offsets, old, new}], error.\n",
    Set,
};

}  // namespace zelvo_cli
