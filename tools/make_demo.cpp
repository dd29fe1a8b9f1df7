// make_demo DIR: fills the demo folder with the sample files the programs open there.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/sample_firmware.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_demo: cannot create %s: %s\n", dir.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  std::string error;
  if (!sample::WriteSampleFirmware((dir / "sample.bin").string(), &error)) {
    std::fprintf(stderr, "make_demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
