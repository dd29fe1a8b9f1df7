// updates.ini from a hostile server: the descriptor never faults, the version and changes come
// out trimmed, an update is offered exactly when the version is newer, the program address is
// taken only then, and what the offer box shows is valid UTF-8.
#include <string>

#include "common/text/cp1251.h"
#include "editor/updater/update_descriptor.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const std::string section = in.Part();
  const std::string current = in.Part();
  const std::string descriptor = in.Rest();

  // The section the editor's check reads unless told another.
  const std::string read_section = section.empty() ? "Zelvo-BIN" : section;
  updater::DescriptorCheck check;
  std::string file_url = "unchanged";
  const bool offered =
      updater::ReadUpdateDescriptor(descriptor, read_section, current, check, file_url);
  FUZZ_CHECK(check.server_version == updater::TrimControls(check.server_version));
  FUZZ_CHECK(check.changes == updater::TrimControls(check.changes));
  FUZZ_CHECK(offered ==
             updater::IsNewerVersion(check.server_version, updater::TrimControls(current)));
  FUZZ_CHECK(!offered || check.result == updater::UpdateCheckResult::kNewer);
  if (!offered) FUZZ_CHECK(file_url == "unchanged");
  FUZZ_CHECK(fuzz::IsValidUtf8(text::Cp1251ToUtf8(check.server_version)));
  FUZZ_CHECK(fuzz::IsValidUtf8(text::Cp1251ToUtf8(check.changes)));
  return 0;
}
