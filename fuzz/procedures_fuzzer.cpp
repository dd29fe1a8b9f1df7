// The burn, read and verify steps against a camera whose every answer comes from the input: no
// answer faults the flasher or makes it read or write out of bounds, and every file a run makes
// stays in the run's own folders (the read-out exports whatever the camera's dump names).
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/procedures_run.h"
#include "fuzz/scripted_transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto cwd = fuzz::FreshDir("cwd");
  fuzz::ScopedWorkingDir in_cwd(cwd);
  fuzz::InputReader script(data, size);
  const uint16_t plan = script.U16();
  const auto base = fuzz::FreshDir("run");
  {
    fuzz::ScriptedTransport transport(script);
    testing_support::VirtualTimerClock clock;
    fuzz::RunProcedures(transport, clock, plan, base, [] {});
  }
  for (const auto& entry : fuzz::Tree(base)) {
    FUZZ_CHECK(entry.rfind("files", 0) == 0 || entry.rfind("read", 0) == 0);
  }
  FUZZ_CHECK(fuzz::Tree(cwd).empty());
  return 0;
}
