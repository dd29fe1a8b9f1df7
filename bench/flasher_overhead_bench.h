// The flasher's own cost against the wire: a verified burn of a 16 MiB image on the camera
// simulator with a virtual clock, so protocol pauses cost nothing and what remains is the
// procedures' (and the simulator's) processing.
#pragma once

namespace bench {

// Runs `rounds` verified burns (work item 2: parameter file, core, 16 MiB firmware, restart,
// commit, read-back, conversion, comparison) through the dispatcher as the window drives it.
// Time spent inside the simulator's transfers stands for the wire and is not counted.
// Returns the fastest round's remaining real time divided by the time USB 2.0 needs at 40 MB/s for the
// bulk bytes that round moved (both directions). Goal: 0.04 or less. Negative when a round does
// not end in "Read Verify Success !!!".
double FlasherOverheadRatio(int rounds);

}  // namespace bench
