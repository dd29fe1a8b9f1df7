// The conversion of a raw dump into a BRN file as an object the procedures are given: the
// read-back, the resource read-out and the backup all go through it, so that a test can give
// them a converter of its own and watch what the rest of the flow makes of it.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

class ByteSink;
class LogSink;

class BrnConverter {
 public:
  virtual ~BrnConverter() = default;
  // The contract of ConvertRawToBrn (brn_convert.h).
  virtual int RawToBrn(const std::string& raw_path, const std::string& brn_path,
                       uint16_t fw_file_id, LogSink& log, ByteSink* watch) const = 0;
  // Whether a read-back may build its BRN file while the dump arrives (StreamedBrn, which lays
  // the dump out as ConvertRawToBrn does); otherwise the whole dump goes through RawToBrn.
  virtual bool StreamsReadBack() const = 0;
};

// ConvertRawToBrn, with the read-back streamed.
const BrnConverter& StandardBrnConverter();

}  // namespace ostrel
