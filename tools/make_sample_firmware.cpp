// make_sample_firmware FILE: writes the synthetic sample firmware image to FILE.
#include <cstdio>
#include <string>

#include "tools/sample_firmware.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_firmware FILE\n");
    return 2;
  }
  std::string error;
  if (!sample::WriteSampleFirmware(argv[1], &error)) {
    std::fprintf(stderr, "make_sample_firmware: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
