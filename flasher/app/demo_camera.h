// The simulated camera as the demo needs it: a burnt BRN file comes back from the read-back as
// the raw dump it was made from, so that "Read Verify" compares like with a real camera.
#pragma once

#include "camera_sim/simulated_camera.h"

namespace ostrel {

void GiveBackBurntBrnAsRawDump(SimulatedCamera& camera);

}  // namespace ostrel
