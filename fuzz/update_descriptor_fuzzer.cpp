// updates.ini from a hostile server: the descriptor never faults, the version and changes come
// out trimmed, an update is offered exactly when the version is newer, the program address is
// taken only then, and what the offer box shows is valid UTF-8.
#include <string>

#include "common/text/cp1251.h"
#include "editor/updater/tinet_updater.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "testing/fake_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const std::string section = in.Part();
  const std::string current = in.Part();
  const std::string descriptor = in.Rest();

  testing_support::ScriptedDialogs dialogs;
  testing_support::VirtualClock clock;
  updater::TInetUpdater::Environment env;
  env.dialogs = &dialogs;
  env.clock = &clock;
  env.temp_folder = fuzz::ScratchDir().string();
  env.editor_version = current;
  updater::TInetUpdater checker(env);
  if (!section.empty()) checker.Section = section;

  std::string file_url = "unchanged";
  const bool offered = checker.ReadDescriptor(descriptor, file_url);
  FUZZ_CHECK(checker.ServerVersion == updater::TrimControls(checker.ServerVersion));
  FUZZ_CHECK(checker.Changes == updater::TrimControls(checker.Changes));
  FUZZ_CHECK(offered ==
             updater::IsNewerVersion(checker.ServerVersion, updater::TrimControls(current)));
  FUZZ_CHECK(!offered || checker.LastCheck == updater::TInetUpdater::CheckResult::kNewer);
  if (!offered) FUZZ_CHECK(file_url == "unchanged");
  FUZZ_CHECK(fuzz::IsValidUtf8(text::Cp1251ToUtf8(checker.ServerVersion)));
  FUZZ_CHECK(fuzz::IsValidUtf8(text::Cp1251ToUtf8(checker.Changes)));
  return 0;
}
