// The firmware a simulated camera holds before anything is burnt into it: a BRN file of its own,
// unlike any sample the demo burns, so that a backup, a burn and a restore can be told apart.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

struct FactoryResource {
  uint16_t id;
  std::vector<uint8_t> bytes;
};

struct FactoryFirmware {
  std::vector<uint8_t> image;
  std::vector<FactoryResource> section1;
  std::vector<FactoryResource> section2;
};

// The camera's own firmware, the same in every run.
const FactoryFirmware& CameraFactoryFirmware();

// `firmware` as a BRN file whose image entry has the id `image_id` (written from the layout).
std::vector<uint8_t> FactoryBrn(const FactoryFirmware& firmware, uint16_t image_id = 256);

}  // namespace ostrel
