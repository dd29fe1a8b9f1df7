// make_demo [--fresh] DIR: fills the demo folder with the sample files the programs open
// there: the editor's sample image, and for the flasher an Isp.ini that selects the simulated
// camera with the parameter file, ISP core and BRN firmware it burns. A file already there is
// the user's to change and is kept; only missing files are made, unless --fresh writes them all
// anew.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "flasher/brn/brn_convert.h"
#include "testing/raw_dump_builder.h"
#include "tools/sample_firmware.h"

namespace {

namespace brn = ostrel::brn_fixture;

// The flasher's settings: chip KVRQ960, camera addresses, the three files beside Isp.ini, and
// the simulated camera instead of USB.
constexpr char kIspIni[] =
    "[DevNo]\r\n"
    "ChipID=10\r\n"
    "[Q960]\r\n"
    "AutoPowerDownQ960=0\r\n"
    "ParamAddressQ960=4096\r\n"
    "CoreAddressQ960=131072\r\n"
    "DramAddressQ960=4194304\r\n"
    "RomAddressQ960=65536\r\n"
    "SectorAddressQ960=64\r\n"
    "ParamFile=param.txt\r\n"
    "IspFile=core.bin\r\n"
    "FwFile=firmware.brn\r\n"
    "IspTimeoutSec=30\r\n"
    "FwFileID=256\r\n"
    "[MaskFlag]\r\n"
    "NormalNand=1\r\n"
    "[Usb]\r\n"
    "Transport=simulated\r\n";

// The BRN firmware: the sample image as main image, with a few resources in both sections.
bool MakeFirmwareBrn(const std::string& image, std::string* out) {
  brn::RawDumpParts parts;
  parts.image = image;
  parts.section1 = {{1, brn::PatternBytes(2048, 21)}, {2, brn::PatternBytes(512, 22)}};
  parts.section2 = {{128, brn::PatternBytes(4096, 23)}, {129, brn::PatternBytes(100, 24)}};
  return ostrel::ConvertRawToBrn(brn::BuildRawDump(parts), 256, out) == 0;
}

bool Write(const std::filesystem::path& path, const std::string& bytes) {
  if (ini::WriteFileAtomically(path.string(), bytes)) return true;
  std::fprintf(stderr, "make_demo: cannot write %s\n", path.string().c_str());
  return false;
}

constexpr char kUsage[] =
    "usage: make_demo [--fresh] DIR\n"
    "Fills DIR (made when missing) with the demo's files: sample.bin for the editor, and for\n"
    "the flasher an Isp.ini that selects the simulated camera, with param.txt, core.bin and\n"
    "firmware.brn. Files already there are kept; --fresh writes them all anew.\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  const bool fresh = argc == 3 && std::string(argv[1]) == "--fresh";
  // Any other option is a mistake, never the name of a folder to fill.
  if ((argc != 2 && !fresh) || argv[argc - 1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[argc - 1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make_demo: cannot create %s: %s\n", dir.string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::string image = sample::MakeSampleFirmware().bytes;
  std::string firmware;
  if (!MakeFirmwareBrn(image, &firmware)) {
    std::fprintf(stderr, "make_demo: the sample BRN file did not convert\n");
    return 1;
  }
  const std::pair<const char*, std::string> files[] = {
      {"sample.bin", image},
      {"Isp.ini", kIspIni},
      {"param.txt", "; sample DRAM parameters\r\n" + brn::PatternBytes(1024, 31)},
      {"core.bin", brn::PatternBytes(48 * 1024, 32)},
      {"firmware.brn", firmware},
  };
  std::string made, kept;
  for (const auto& [name, bytes] : files) {
    const std::filesystem::path path = dir / name;
    // Anything standing there (a link or folder too) is the user's.
    if (!fresh && zelvo::io::KindOf(path.string()) != zelvo::io::PathKind::kMissing) {
      kept += std::string(kept.empty() ? "" : ", ") + name;
      continue;
    }
    if (!Write(path, bytes)) return 1;
    made += std::string(made.empty() ? "" : ", ") + name;
  }
  if (!made.empty()) std::printf("make_demo: wrote %s\n", made.c_str());
  if (!kept.empty()) std::printf("make_demo: kept %s as they are\n", kept.c_str());
  return 0;
}
