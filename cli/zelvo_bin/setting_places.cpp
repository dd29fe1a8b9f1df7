/*
 * Maps the command-line setting names to camera groups and finds one setting in an image.
 * LocateAndRead checks the file, looks up the layout's signatures, reads the setting's four bytes
 * and asks LocateBytes for the file offset of each byte, reading single bytes on demand; get
 * reports the result and set writes at those offsets.
 */
#include "cli/zelvo_bin/setting_places.h"

#include <optional>

#include "cli/zelvo_bin/zelvo_context.h"
#include "common/io/checked_io.h"

namespace zelvo_cli {

namespace cf = camera_functions;

const SettingName* FindSettingName(std::string_view name) {
  for (const SettingName& s : kSettingNames) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Located LocateAndRead(const std::string& file, const cf::FunctionLayout& layout) {
  Located l;
  // A missing image would read as one without signatures.
  l.error = ImageProblem(file);
  if (!l.error.empty()) return l;
  const cf::SettingPlace place = cf::LocateSetting(layout, FileLookup(file, &l.error));
  // A lookup error is already in l.error, put there by FileLookup.
  if (place.position == signatures::kLookupError) return l;
  if (place.position < 0) return l;
  l.signature = layout.signatures[static_cast<size_t>(place.signature)];
  l.signature_index = place.signature;
  const cf::IoResult read = cf::ReadSetting(file, layout, place.position);
  if (!read.ok) {
    l.error = read.error;
    return l;
  }
  zelvo::io::InputFile image;
  if (!image.Open(file)) {
    l.error = image.error().Text();
    return l;
  }
  auto offsets = cf::LocateBytes(layout, place.position, [&](int64_t pos) {
    uint8_t b = 0;
    auto got = image.ReadAt(&b, 1, static_cast<uint64_t>(pos));
    return got && *got == 1 ? std::optional<uint8_t>(b) : std::nullopt;
  });
  if (!offsets) {
    l.error =
        image.error().reason.empty() ? "the image ends inside the setting" : image.error().Text();
    return l;
  }
  // Position is set only here, after every step succeeded, so a negative position means absent or
  // failed.
  l.position = place.position;
  l.offsets = *offsets;
  l.bytes = read.bytes;
  return l;
}

}  // namespace zelvo_cli
