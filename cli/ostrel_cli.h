// ostrel-cli as a library: the program is this with the flasher's own converter
// (ostrel_cli_main.cpp); a test build may give it another.
#pragma once

#include "flasher/brn/brn_converter.h"

namespace ostrel_cli {

// The whole run of ostrel-cli on its arguments; returns the exit code. Every raw dump read from
// the camera, and the convert command's, becomes a BRN file through `converter`.
int RunOstrelCli(int argc, char** argv, const ostrel::BrnConverter& converter);

}  // namespace ostrel_cli
