// A hostile BRN file and files.ini exported into a fresh folder on each run: whatever the
// entries and names say, nothing is created outside the export folder (nor in the current
// folder), the BRN file itself is left as it was, and every name the export accepts stays below
// the folder.
#include <string>

#include "common/ini/ini_file.h"
#include "flasher/brn/resource_export.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "testing/recording_dialog_services.h"

namespace {

// True when `name` (as ResourceFileName gives it) stays below the folder.
bool StaysInside(const std::string& name) {
  const auto normal = fuzz::fs::path("root" + name).lexically_normal().generic_string();
  return normal.rfind("root/", 0) == 0 && normal.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The current folder is an empty one of our own, so a name taken relative to it shows up.
  const auto cwd = fuzz::FreshDir("cwd");
  fuzz::ScopedWorkingDir in_cwd(cwd);
  fuzz::InputReader in(data, size);
  const std::string files_ini = in.Part();
  const std::string brn = in.Rest();

  const auto base = fuzz::FreshDir("export");
  const auto folder = base / "out";
  fuzz::fs::create_directories(folder);
  FUZZ_CHECK(ostrel::EnsureSubFolder(folder.string(), "A"));
  FUZZ_CHECK(ostrel::EnsureSubFolder(folder.string(), "B"));
  const auto ini_path = folder / "files.ini";
  fuzz::WriteFile(ini_path, files_ini);
  const auto brn_path = folder / "FW.bin.brn";
  fuzz::WriteFile(brn_path, brn);

  testing_support::RecordingLog services;
  const int result = ostrel::ExportResources(brn_path.string(), folder.string(), services);
  FUZZ_CHECK(result == 0 || result == ostrel::kExportBadBrn ||
             result == ostrel::kExportNoTableMarker || result == ostrel::kExportAddressError ||
             result == ostrel::kExportFileError);

  for (const auto& entry : fuzz::Tree(base)) {
    FUZZ_CHECK(entry == "out" || entry.rfind("out/", 0) == 0);
  }
  FUZZ_CHECK(fuzz::Tree(cwd).empty());
  FUZZ_CHECK(fuzz::ReadFile(brn_path) == brn);

  const auto doc = ini::IniDocument::Parse(files_ini);
  for (const char* section : {"FW", "RawA File List", "RawB File List"}) {
    for (const auto& key : doc.Keys(section)) {
      unsigned id = 0;
      if (std::sscanf(key.c_str(), "Res_0x%x.res", &id) != 1 || id > 0xFFFF) continue;
      const auto name = ostrel::ResourceFileName(ini_path.string(), static_cast<uint16_t>(id));
      if (name) FUZZ_CHECK(StaysInside(*name));
    }
  }
  return 0;
}
