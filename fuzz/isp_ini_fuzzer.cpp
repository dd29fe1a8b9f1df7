// Isp.ini from a hostile folder: the start-up values and the chip settings load without a fault,
// no path value longer than the reader's buffer is taken, the files chosen and saved load back
// unchanged, and ResolveIniPath puts every relative value into the program's folder.
#include <string>

#include "common/paths/path_names.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/procedures/flasher_procedures.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "testing/recording_dialog_services.h"

namespace {

const std::string& ExeFolder() {
  static const std::string dir = [] { return fuzz::FreshDir("exe").string(); }();
  return dir;
}

void CheckResolve(const std::string& value, size_t capacity) {
  std::string out = "unchanged";
  const int result = ostrel::ResolveIniPath(ExeFolder(), value, &out, capacity);
  if (result != 0) {
    FUZZ_CHECK(result == -1 && out == "unchanged");
    return;
  }
  FUZZ_CHECK(out.size() < capacity);
  const bool drive = value.size() >= 2 && value[1] == ':';
  const bool rooted = !value.empty() && (value[0] == '/' || value[0] == '\\');
  if (drive || rooted) {
    FUZZ_CHECK(out.size() == value.size());
  } else {
    // A relative value stays below the program's folder, its folders kept.
    FUZZ_CHECK(out.rfind(ExeFolder() + zelvo::paths::kPathSeparator, 0) == 0);
    FUZZ_CHECK(out.size() == ExeFolder().size() + 1 + value.size());
  }
#ifndef _WIN32
  // Here '\' of Windows paths becomes '/'; Windows keeps either.
  if (!drive) FUZZ_CHECK(out.find('\\') == std::string::npos);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExeFolder();
  fuzz::InputReader in(data, size);
  const std::string value = in.Part();
  const size_t capacity = in.U16() % 400;
  const std::string file = in.Rest();
  CheckResolve(value, capacity);
  CheckResolve(value, ostrel::kIniPathCapacity);

  const std::string path = ostrel::IspIniPath(ExeFolder());
  fuzz::WriteFile(path, file);
  ostrel::StartupConfig startup;
  FUZZ_CHECK(ostrel::LoadStartupConfig(path, &startup) == 0);
  FUZZ_CHECK(startup.BadpixelFile.size() < ostrel::kBadpixelCapacity);

  testing_support::RecordingLog services;
  ostrel::IspSettings settings;
  FUZZ_CHECK(ostrel::LoadChipSettings(startup.ChipID == ostrel::kChipKvrq960 ? 11 : startup.ChipID,
                                      &settings, services, ExeFolder()) == -1);
  // Any text loads, or is refused naming a number that is none.
  const int loaded =
      ostrel::LoadChipSettings(ostrel::kChipKvrq960, &settings, services, ExeFolder());
  FUZZ_CHECK(loaded == 0 || (loaded == -1 && !settings.Refused.empty()));
  for (const std::string* p : {&settings.ParamFile, &settings.IspFile, &settings.FwFile}) {
    FUZZ_CHECK(p->size() < ostrel::kIniPathCapacity);
  }
  FUZZ_CHECK(settings.ReadPath.empty());
  (void)ostrel::FirstMissingChipFile(settings);
  FUZZ_CHECK(ostrel::LoadProcedureOptions(path).max_read_length > 0);

  // The files the operator chose are saved and load back as they were.
  if (!settings.ParamFile.empty() && !settings.IspFile.empty() && !settings.FwFile.empty()) {
    FUZZ_CHECK(ostrel::SaveChipFiles(ostrel::kChipKvrq960, &settings, ExeFolder()));
    ostrel::IspSettings again;
    FUZZ_CHECK(ostrel::LoadChipSettings(ostrel::kChipKvrq960, &again, services, ExeFolder()) ==
               loaded);
    FUZZ_CHECK(again.ParamFile == settings.ParamFile);
    FUZZ_CHECK(again.IspFile == settings.IspFile);
    FUZZ_CHECK(again.FwFile == settings.FwFile);
    FUZZ_CHECK(again.FwFileID == settings.FwFileID);
  }
  return 0;
}
