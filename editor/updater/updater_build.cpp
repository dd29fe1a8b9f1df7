// Compiled once per editor program: with ZELVO_UPDATER as configured for Zelvo-BIN and its
// tests, and with 0 for the editor that the Linux package installs.
#include "editor/updater/updater_settings.h"

#ifndef ZELVO_UPDATER
#error "ZELVO_UPDATER is set by CMake for each editor program"
#endif

namespace updater {

bool UpdaterEnabled() { return ZELVO_UPDATER; }

}  // namespace updater
