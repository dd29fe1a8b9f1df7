/*
 * Supplies the default BrnConverter, which passes each conversion unchanged to ConvertRawToBrn and
 * allows read-backs to be streamed.
 */
#include "flasher/brn/brn_converter.h"

#include "flasher/brn/brn_convert.h"

namespace ostrel {
namespace {

class StandardConverter final : public BrnConverter {
 public:
  int RawToBrn(const std::string& raw_path, const std::string& brn_path, uint16_t fw_file_id,
               LogSink& log, ByteSink* watch) const override {
    return ConvertRawToBrn(raw_path, brn_path, fw_file_id, log, watch);
  }
  bool StreamsReadBack() const override { return true; }
};

}  // namespace

const BrnConverter& StandardBrnConverter() {
  // Built once, on the first call; every caller gets the same object.
  static const StandardConverter converter;
  return converter;
}

}  // namespace ostrel
