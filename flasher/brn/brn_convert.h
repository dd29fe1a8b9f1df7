// Raw dump -> BRN file (the read-back and the resource read-out), and BRN file -> raw dump
// (the camera simulator giving back what was burnt). Layouts in brn_layout.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

class ByteSink;
class LogSink;

// Builds the BRN file at `brn_path` from the raw dump at `raw_path`; the image entry gets the id
// `fw_file_id` (IspSettings.FwFileID). Logs "  No Header ..." for a dump without sections (the
// BRN file is then the bare image) or "  CORVANE Q960 BRN Header ...". Returns 0, or 2 when a
// path is empty, the dump is missing or refused (with a log line naming why), the BRN file
// cannot be created, or copying fails. A refused dump creates no BRN file.
// Every byte written to the BRN file is also given to `watch` when there is one (the read-back
// compares them with the burnt image as they go).
int ConvertRawToBrn(const std::string& raw_path, const std::string& brn_path, uint16_t fw_file_id,
                    LogSink& log, ByteSink* watch = nullptr);

// The same conversion in memory: 0 with `brn` set, or 2 for a refused dump.
int ConvertRawToBrn(std::string_view raw, uint16_t fw_file_id, std::string* brn);

// The raw dump a BRN file was made from: 0 with `raw` set, or 2 when `brn` starts with the
// magic but is not a well-formed BRN file (entries in order and inside their sections, image
// last, file end marker right behind it). Data without the magic is a bare image and gives the
// dump of that image alone. The bytes a raw dump does not carry into a BRN file come back as
// zero: entry offsets and the two bytes ending each section.
int RawFromBrn(std::string_view brn, std::string* raw);

}  // namespace ostrel
