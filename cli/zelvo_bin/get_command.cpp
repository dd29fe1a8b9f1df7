// zelvo-bin-cli get: the values the Read buttons of the camera settings report.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/zelvo_bin/setting_places.h"
#include "cli/zelvo_bin/zelvo_context.h"

namespace zelvo_cli {
namespace {

namespace cf = camera_functions;
using cli::JsonWriter;

// Any argument that is a setting name is taken as a setting and every other one as a file, so a
// file literally named fps cannot be given; without names, all five settings are read. Each file
// gets its own JSON object or text block, and the result is the worst code over all files.
int Get(const Context& g, const cli::Parsed& p) {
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
      // LocateAndRead checks and opens the file again for each setting.
      const Located l = LocateAndRead(file, layout);
      // A file error ends this file's settings; its text block is then not printed, only the
      // error.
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
        // A missing signature lowers the file's code to kExitNotFound, but the remaining settings
        // are still read.
        file_rc = Worse(file_rc, kExitNotFound);
      } else {
        cf::Decoded value = cf::Decode(layout, l.bytes, g.russian);
        // English output turns the decoded text's Latin-looking letters into Latin ones.
        if (!g.russian) value.text = Latin(value.text);
        // The signature's start, taking position as the first byte behind it: position 0x1010 with
        // a 16-byte signature gives 0x1000.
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
        // A value outside its range counts like a missing one for the exit code.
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

}  // namespace

const Command kGetCommand = {
    "get",
    "Usage: zelvo-bin-cli get FILE... [resolution|fps|rotation|exposure|brightness]...\n"
    "The values the Read buttons report (all five by default), with the offset of the\n"
    "signature found and the four bytes behind it.\n"
    "JSON: file, ok, settings{NAME: found, value, in_range, bytes, signature,\n"
    "signature_offset, position}, error.\n",
    Get,
};

}  // namespace zelvo_cli
