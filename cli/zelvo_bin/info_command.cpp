// zelvo-bin-cli info: the firmware information group of the editor for each image.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "cli/zelvo_bin/zelvo_context.h"
#include "editor/functions/binary_file.h"
#include "editor/functions/firmware_info_crc32.h"
#include "editor/functions/firmware_info_text.h"

namespace zelvo_cli {
namespace {

using cli::JsonWriter;

// Each file is read in order: CRC-32 first, then the sensor text and, only when that succeeded,
// the version text; a file whose CRC-32 cannot be computed gets no texts. The result is the worst
// code over all files.
int Info(const Context& g, const cli::Parsed& p) {
  if (p.positional.empty()) return Usage("info needs at least one FILE");
  const std::vector<std::string>& files = p.positional;
  int rc = kExitOk;
  for (const std::string& file : files) {
    std::string error;
    std::optional<uint32_t> crc = FileCRC32(file, &error);
    firmware_info::InfoText sensor, version;
    // Which markers the image lacks: the window still shows their "not found" texts.
    bool sensor_found = false, version_found = false;
    const signatures::Lookup lookup = FileLookup(file, &error);
    // Wraps the lookup so that each text builder sets its flag when any of its lookups returns an
    // offset of 0 or more, leaving it false when all of them return -1.
    auto noting = [&lookup](bool* found) {
      return [&lookup, found](signatures::SignatureId id) {
        const int64_t offset = lookup(id);
        if (offset >= 0) *found = true;
        return offset;
      };
    };
    if (crc) {
      sensor = firmware_info::SensorInfo(file, noting(&sensor_found), g.russian);
      if (sensor.ok) version = firmware_info::VersionInfo(file, noting(&version_found), g.russian);
      // Only the first error is kept: one from FileCRC32 or FileLookup wins over the texts'
      // errors.
      if (!sensor.ok) error = error.empty() ? sensor.error : error;
      if (sensor.ok && !version.ok) error = error.empty() ? version.error : error;
    }
    const bool ok = crc && sensor.ok && version.ok;
    // A missing marker leaves the file ok and printed, but lowers the exit code to kExitNotFound.
    if (ok && !(sensor_found && version_found)) rc = Worse(rc, kExitNotFound);
    // A negative size from FileSizeOf is shown as 0.
    const int64_t size = std::max<int64_t>(zelvo::FileSizeOf(file), 0);  // also above 2 GiB
    // Hex8 takes an int32_t; the cast keeps the CRC's 32 bits.
    const std::string crc_text = crc ? Hex8(static_cast<int32_t>(*crc)) : "";
    if (!ok) {
      PrintError(file, error);
      rc = Worse(rc, kExitFailed);
    }
    if (g.json) {
      JsonWriter w;
      w.BeginObject().Member("file", file).Member("ok", ok);
      if (ok) {
        w.Member("crc32", crc_text)
            .Member("size", size)
            .Member("size_text", firmware_info::SizeText(size, g.russian))
            .Member("sensor", sensor.text)
            .Member("version", version.text);
      } else {
        w.Member("error", error);
      }
      Emit(w.EndObject());
    } else if (ok) {
      std::printf("%s\n  CRC32:   %s\n  Size:    %s\n  Sensor:  %s\n  Version: %s\n", file.c_str(),
                  crc_text.c_str(), firmware_info::SizeText(size, g.russian).c_str(),
                  sensor.text.c_str(), version.text.c_str());
    }
  }
  return rc;
}

}  // namespace

const Command kInfoCommand = {
    "info",
    "Usage: zelvo-bin-cli info FILE...\n"
    "The firmware information group: CRC-32 (8 hex digits), size, sensor and version texts.\n"
    "An image without the sensor or version marker is shown with \"marker not found\" and\n"
    "ends with exit code 1.\n"
    "JSON: file, ok, crc32, size, size_text, sensor, version, error.\n",
    Info,
};

}  // namespace zelvo_cli
