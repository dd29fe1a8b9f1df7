// make_demo DIR: fills the demo folder with the sample files the programs open there: the
// editor's sample image, and for the flasher an Isp.ini that selects the simulated camera with
// the parameter file, ISP core and BRN firmware it burns.
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/ini/ini_file.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/brn/raw_dump_builder.h"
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

}  // namespace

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
  std::string firmware;
  if (!MakeFirmwareBrn(sample::MakeSampleFirmware().bytes, &firmware)) {
    std::fprintf(stderr, "make_demo: the sample BRN file did not convert\n");
    return 1;
  }
  const bool ok =
      Write(dir / "param.txt", "; sample DRAM parameters\r\n" + brn::PatternBytes(1024, 31)) &&
      Write(dir / "core.bin", brn::PatternBytes(48 * 1024, 32)) &&
      Write(dir / "firmware.brn", firmware) && Write(dir / "Isp.ini", kIspIni);
  return ok ? 0 : 1;
}
