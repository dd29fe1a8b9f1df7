// What the libusb transport and the emulated kernel cost on top of the in-process simulator: a
// verified 16 MiB burn through libusb on the emulated USB bus against the same work on the
// simulator, both with the protocol's pauses on a virtual clock. The bus needs umockdev's
// preload, so the work runs in a helper program started under umockdev-wrapper, which times
// both sides itself. Returns the emulated side's throughput over the simulator's (higher is
// better, 1 would be free); no goal yet.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench.h"

namespace {

std::string HelperPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  bench::Check(n > 0, "cannot find the benchmark program's folder");
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / "usb_emulated_burn").string();
}

ZELVO_BENCHMARK(usb_emulated_vs_simulated, [](const bench::Context& ctx) {
  const std::string out = ctx.temp_dir + "/usb_emulated_times.txt";
  std::filesystem::remove(out);
  bench::RunChild({ZELVO_UMOCKDEV_WRAPPER, HelperPath(), out, std::to_string(ctx.round)}, false);
  double emulated = 0, simulated = 0;
  std::ifstream(out) >> emulated >> simulated;
  bench::Check(emulated > 0 && simulated > 0, "the verified burns gave no times");
  return simulated / emulated;
});

}  // namespace
