// Raw dumps and BRN files from a hostile camera or disk: the conversion either refuses or gives a
// BRN file that converts back to a dump of the same BRN file; the file form agrees with the
// in-memory form; a BRN file read back into a dump converts again.
#include <string>

#include "flasher/brn/brn_convert.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "testing/recording_dialog_services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t mode = in.U8();
  const uint16_t id = in.U16();
  const std::string bytes = in.Rest();

  if (mode % 3 == 0) {
    std::string brn;
    if (ostrel::ConvertRawToBrn(bytes, id, &brn) != 0) return 0;
    // A dump without sections gives its bare image, which may itself start like a BRN file: the
    // format cannot tell them apart.
    if (bytes.size() >= 4 && brn == bytes.substr(4) && brn.rfind("CORVANE Q960", 0) == 0) return 0;
    std::string raw;
    FUZZ_CHECK(ostrel::RawFromBrn(brn, &raw) == 0);
    FUZZ_CHECK(raw.size() <= bytes.size());
    std::string again;
    FUZZ_CHECK(ostrel::ConvertRawToBrn(raw, id, &again) == 0);
    FUZZ_CHECK(again == brn);
  } else if (mode % 3 == 1) {
    std::string raw;
    if (ostrel::RawFromBrn(bytes, &raw) != 0) return 0;
    std::string brn;
    FUZZ_CHECK(ostrel::ConvertRawToBrn(raw, id, &brn) == 0);
  } else {
    const auto dir = fuzz::FreshDir("brn");
    const auto raw_path = (dir / "FW.bin.raw").string();
    const auto brn_path = (dir / "FW.bin.brn").string();
    fuzz::WriteFile(raw_path, bytes);
    testing_support::RecordingLog services;
    std::string expected;
    const int in_memory = ostrel::ConvertRawToBrn(bytes, id, &expected);
    const int on_disk = ostrel::ConvertRawToBrn(raw_path, brn_path, id, services);
    FUZZ_CHECK(in_memory == on_disk);
    // A refused dump creates no BRN file.
    FUZZ_CHECK(on_disk == 0 ? fuzz::ReadFile(brn_path) == expected : !fuzz::fs::exists(brn_path));
    FUZZ_CHECK(fuzz::ReadFile(raw_path) == bytes);
  }
  return 0;
}
