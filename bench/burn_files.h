// The files of a verified 16 MiB burn for the flasher benchmarks: parameter file, ISP core and
// a BRN firmware image with two small resource sections, written into a folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "flasher/brn/brn_convert.h"
#include "flasher/config/isp_config.h"
#include "testing/raw_dump_builder.h"

namespace bench {

inline constexpr size_t kBurnImageSize = size_t{16} << 20;

// The settings of a burn of those files, or nullopt when they could not be made.
inline std::optional<ostrel::IspSettings> WriteBurnFiles(const std::filesystem::path& dir) {
  using ostrel::brn_fixture::PatternBytes;
  ostrel::brn_fixture::RawDumpParts parts;
  parts.image = PatternBytes(kBurnImageSize, 1);
  parts.section1 = {{1, PatternBytes(4000, 2)}, {2, PatternBytes(300, 3)}};
  parts.section2 = {{130, PatternBytes(2000, 4)}};
  std::string brn;
  if (ostrel::ConvertRawToBrn(ostrel::brn_fixture::BuildRawDump(parts), 256, &brn) != 0) {
    return std::nullopt;
  }
  ostrel::IspSettings settings;
  settings.ParamAddress = 0x1000;
  settings.CoreAddress = 0x20000;
  settings.DramAddress = 0x400000;
  settings.RomAddress = 0x10000;
  settings.ParamFile = (dir / "param.txt").string();
  settings.IspFile = (dir / "core.bin").string();
  settings.FwFile = (dir / "fw.bin").string();
  const std::pair<std::string, std::string> files[] = {{settings.ParamFile, PatternBytes(300, 5)},
                                                       {settings.IspFile, PatternBytes(60000, 6)},
                                                       {settings.FwFile, brn}};
  for (const auto& [path, bytes] : files) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return std::nullopt;
  }
  return settings;
}

}  // namespace bench
