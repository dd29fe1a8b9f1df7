// make_sample_firmware FILE: writes the synthetic sample firmware image to FILE.
#include <cstdio>
#include <string>

#include "tools/sample_firmware.h"

namespace {

constexpr char kUsage[] =
    "usage: make_sample_firmware FILE\n"
    "Writes the synthetic sample firmware image to FILE, replacing it: deterministic filler\n"
    "with every signature the editor searches for placed once (no camera's firmware).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // An option is never the name of the file to write.
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  if (!sample::WriteSampleFirmware(argv[1], &error)) {
    std::fprintf(stderr, "make_sample_firmware: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
