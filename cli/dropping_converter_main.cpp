// ostrel-cli with a converter that loses the first byte of each raw section's two end bytes,
// built only to show that a verified burn on the simulated camera catches it: the camera's
// read-back comes from its own writer, not from the flasher's converter run backwards, which
// would have agreed with the fault (cli/ostrel_cli_test.cpp).
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "cli/ostrel_cli.h"
#include "common/io/checked_io.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/brn/brn_layout.h"
#include "flasher/log_sink.h"

namespace {

class DroppingConverter final : public ostrel::BrnConverter {
 public:
  int RawToBrn(const std::string& raw_path, const std::string& brn_path, uint16_t fw_file_id,
               ostrel::LogSink& log, ostrel::ByteSink* watch) const override {
    zelvo::io::IoError error;
    std::optional<std::string> raw =
        zelvo::io::ReadWholeFileText(raw_path, zelvo::io::kNoSizeLimit, &error);
    std::optional<ostrel::RawLayout> layout;
    if (raw) {
      ostrel::MemorySource source(*raw);
      layout = ostrel::LocateRawDump(source, nullptr);
    }
    // A dump that is refused, or the image alone, has no section end to lose.
    if (!layout || !layout->has_sections) {
      return ostrel::ConvertRawToBrn(raw_path, brn_path, fw_file_id, log, watch);
    }
    // From the back, so that the first section's end stays where it was found.
    for (auto section = layout->sections.rbegin(); section != layout->sections.rend(); ++section) {
      raw->erase(section->data_offset + section->data_size, 1);
    }
    const std::string dropped = raw_path + ".dropped";
    if (!zelvo::io::ReplaceFile(dropped, *raw, &error)) {
      log.AddLog("  " + error.Text());
      return 2;
    }
    const int result = ostrel::ConvertRawToBrn(dropped, brn_path, fw_file_id, log, watch);
    std::error_code ec;
    std::filesystem::remove(zelvo::io::NativePath(dropped), ec);
    return result;
  }
  // The streamed read-back lays the dump out soundly; this converter must see the whole dump.
  bool StreamsReadBack() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
  const DroppingConverter converter;
  return ostrel_cli::RunOstrelCli(argc, argv, converter);
}
