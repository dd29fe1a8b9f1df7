// A burnt BRN file comes back from the simulated camera's read-back as the raw dump it was made
// from, so that "Read Verify" compares like with a real camera (demo, tests, benchmarks).
#pragma once

#include "camera_sim/simulated_camera.h"

namespace ostrel {

void GiveBackBurntBrnAsRawDump(SimulatedCamera& camera);

}  // namespace ostrel
