// The function editors and the firmware information on hostile images: each setting is looked
// up the way the window does (its signatures, then the bytes behind), read, decoded and written
// back. A read gives the image's own bytes, a write changes exactly the four bytes a read finds
// and never the image's size, and the information texts are valid UTF-8.
#include <string>
#include <vector>

#include "editor/functions/camera_functions.h"
#include "editor/functions/firmware_info_text.h"
#include "editor/functions/signature_table.h"
#include "editor/search/find_in_file.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace cf = camera_functions;
using signatures::SignatureId;

// Gives the reference answer on the in-memory copy: LocateBytes reads through a reader that yields
// nullopt outside the image. The result is the four positions a read or write at p must touch, or
// nullopt.
std::optional<std::array<int64_t, 4>> PlacesInMemory(const cf::FunctionLayout& layout, int64_t p,
                                                     const std::string& image) {
  auto places = cf::LocateBytes(layout, p, [&](int64_t pos) -> std::optional<uint8_t> {
    if (pos < 0 || pos >= static_cast<int64_t>(image.size())) return std::nullopt;
    return static_cast<uint8_t>(image[pos]);
  });
  if (!places) return std::nullopt;
  // Even when LocateBytes succeeds, any position outside the image makes the setting unreachable.
  for (int64_t pos : *places) {
    if (pos < 0 || pos >= static_cast<int64_t>(image.size())) return std::nullopt;
  }
  return places;
}

// Checks ReadSetting and WriteSetting on the file against PlacesInMemory. It then mirrors the
// write into `image`, so the copy keeps matching the file for the next call.
void ReadAndWrite(const std::string& path, std::string& image, const cf::FunctionLayout& layout,
                  int64_t p, const cf::Bytes4& w) {
  const auto places = PlacesInMemory(layout, p, image);
  const cf::IoResult read = cf::ReadSetting(path, layout, p);
  // A read must succeed exactly when the reference finds four in-range positions.
  FUZZ_CHECK(read.ok == places.has_value());
  if (read.ok) {
    for (int i = 0; i < 4; ++i)
      FUZZ_CHECK(read.bytes[i] == static_cast<uint8_t>(image[(*places)[i]]));
    // Decoding is checked with the flag both on and off; each gives non-empty, valid UTF-8 text.
    for (bool russian : {true, false}) {
      const cf::Decoded decoded = cf::Decode(layout, read.bytes, russian);
      FUZZ_CHECK(!decoded.text.empty() && fuzz::IsValidUtf8(decoded.text));
    }
  } else {
    // A refused read must say why.
    FUZZ_CHECK(!read.error.empty());
  }

  const cf::IoResult written = cf::WriteSetting(path, layout, p, w);
  FUZZ_CHECK(written.ok == places.has_value());
  if (written.ok) {
    for (int i = 0; i < 4; ++i) image[(*places)[i]] = static_cast<char>(w[i]);
  }
  // The whole file must equal the updated copy, so the write touched only the four found bytes and
  // left the size alone.
  FUZZ_CHECK(fuzz::ReadFile(path) == image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  // Taken as signed, so negative positions are tried as well.
  const auto fuzzed_p = static_cast<int32_t>(in.U32());
  const cf::Bytes4 w{in.U8(), in.U8(), in.U8(), in.U8()};
  std::string image = in.Rest();
  // One file serves all layouts. Writes build up across layouts, which is why ReadAndWrite keeps
  // `image` in step.
  const auto path = (fuzz::ScratchDir() / "firmware.bin").string();
  fuzz::WriteFile(path, image);

  for (const auto& layout : cf::AllLayouts()) {
    ReadAndWrite(path, image, layout, fuzzed_p, w);
    // Only the first signature of the layout found in the file gives a second place, just past its
    // end.
    for (SignatureId id : layout.signatures) {
      const auto hex = signatures::CompactHex(signatures::GetSignature(id).hex);
      const int32_t at = SearchEngine.FindInFile(path, hex, 0, kSearchHex, nullptr);
      if (at < 0) continue;
      ReadAndWrite(path, image, layout, at + static_cast<int64_t>(signatures::SignatureLength(id)),
                   w);
      break;
    }
  }

  // The firmware information boxes.
  const struct {
    SignatureId id;
    size_t bytes;
  } boxes[] = {{SignatureId::kSensor, firmware_info::kSensorReadBytes},
               {SignatureId::kVersion1, firmware_info::kVersion1Bytes},
               {SignatureId::kVersion2, firmware_info::kVersion2Bytes}};
  for (const auto& box : boxes) {
    const auto hex = signatures::CompactHex(signatures::GetSignature(box.id).hex);
    const int32_t at = SearchEngine.FindInFile(path, hex, 0, kSearchHex, nullptr);
    // Without the signature, the fuzzed position is used, so ReadBytesAt also meets negative and
    // out-of-range starts.
    const int64_t from =
        at < 0 ? fuzzed_p : at + static_cast<int64_t>(signatures::SignatureLength(box.id));
    std::string error;
    const auto bytes = firmware_info::ReadBytesAt(path, from, box.bytes, &error);
    if (!bytes) continue;
    // A read near the end may be short but never longer than asked; substr below shortens the same
    // way.
    FUZZ_CHECK(bytes->size() <= box.bytes);
    if (from >= 0 && from < static_cast<int64_t>(image.size())) {
      FUZZ_CHECK(std::string(bytes->begin(), bytes->end()) == image.substr(from, box.bytes));
    }
    const std::string text = box.id == SignatureId::kSensor ? firmware_info::SensorText(*bytes)
                                                            : firmware_info::VersionText(*bytes);
    FUZZ_CHECK(fuzz::IsValidUtf8(text));
  }
  // The size text must be valid UTF-8 for whatever size the image has.
  FUZZ_CHECK(fuzz::IsValidUtf8(firmware_info::SizeText(static_cast<int64_t>(image.size()), true)));
  return 0;
}
