// ostrel-cli with a converter that takes each raw section's end to be one byte instead of two,
// built only to show that a verified burn on the simulated camera catches it: the camera's
// read-back comes from its own writer, not from the flasher's converter run backwards, which
// would have agreed with the fault (cli/ostrel_cli_test.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "cli/ostrel_cli.h"
#include "common/io/checked_io.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/brn/brn_layout.h"
#include "flasher/log_sink.h"

namespace {

uint32_t Be32At(const std::string& bytes, uint64_t at) {
  return ostrel::LoadBe32(
      std::span<const uint8_t, 4>(reinterpret_cast<const uint8_t*>(bytes.data() + at), 4));
}

// The dump as the faulty converter reads it, for the sound one: behind the one end byte it
// takes for each section, a byte is put in that the sound converter skips as the second.
// Nullopt for a dump without sections, which has no section end to misread.
std::optional<std::string> AsReadWithOneEndByte(std::string raw) {
  if (raw.size() < 4) return std::nullopt;
  uint64_t at = 4 + uint64_t{Be32At(raw, 0)};
  if (raw.size() <= at) return std::nullopt;
  for (int section = 0; section < 2; ++section) {
    if (raw.size() < at + ostrel::kRawSectionHeadSize) break;
    at += ostrel::kRawSectionHeadSize + uint64_t{Be32At(raw, at + 4)} + 1;
    if (at > raw.size()) break;
    raw.insert(at, 1, '\0');
    at += 1;
  }
  return raw;
}

class DroppingConverter final : public ostrel::BrnConverter {
 public:
  int RawToBrn(const std::string& raw_path, const std::string& brn_path, uint16_t fw_file_id,
               ostrel::LogSink& log, ostrel::ByteSink* watch) const override {
    zelvo::io::IoError error;
    const std::optional<std::string> raw =
        zelvo::io::ReadWholeFileText(raw_path, zelvo::io::kNoSizeLimit, &error);
    const std::optional<std::string> misread = raw ? AsReadWithOneEndByte(*raw) : std::nullopt;
    if (!misread) return ostrel::ConvertRawToBrn(raw_path, brn_path, fw_file_id, log, watch);
    const std::string misread_path = raw_path + ".misread";
    if (!zelvo::io::ReplaceFile(misread_path, *misread, &error)) {
      log.AddLog("  " + error.Text());
      return 2;
    }
    const int result = ostrel::ConvertRawToBrn(misread_path, brn_path, fw_file_id, log, watch);
    std::error_code ec;
    std::filesystem::remove(zelvo::io::NativePath(misread_path), ec);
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
