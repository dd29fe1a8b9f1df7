#include "camera_sim/brn_read_back.h"

#include <string>

#include "flasher/brn/brn_convert.h"

namespace ostrel {

void GiveBackBurntBrnAsRawDump(SimulatedCamera& camera) {
  camera.SetBurntImageConverter(
      [](const std::vector<uint8_t>& burnt) -> std::optional<std::vector<uint8_t>> {
        std::string bytes(burnt.begin(), burnt.end());
        // The burn fills the image with zeros up to whole blocks; a BRN file ends in its marker.
        while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        std::string raw;
        if (RawFromBrn(bytes, &raw) != 0) return std::nullopt;
        return std::vector<uint8_t>(raw.begin(), raw.end());
      });
}

}  // namespace ostrel
