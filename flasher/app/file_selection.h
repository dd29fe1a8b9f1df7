// Picking a file the way the flasher's "..." buttons and its single-file burn do, through the
// platform's open-file dialog.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "common/platform/services.h"

namespace ostrel {

// Description and pattern, e.g. {"Fw File(*.bin)", "*.bin"}.
using FileFilter = std::pair<std::string, std::string>;

inline constexpr char kSelectFileTitle[] = "Select File";

// Shows the open-file dialog titled `title` with `filter` (all files when none), `*path`
// preselected and its folder (up to and including its last separator) as initial folder. On a
// pick the chosen path, cut to `capacity` - 1 characters, replaces `*path` and the result is
// true. An absent path or a capacity below 1 gives false without a dialog.
bool BrowseForFile(platform::Dialogs& dialogs, std::string* path, int capacity,
                   const std::optional<FileFilter>& filter,
                   const std::string& title = kSelectFileTitle);

}  // namespace ostrel
