// Files a failed writer may have left behind, for the tests of the checked files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace zelvo::io {

// Names in the folder besides `keep`: a writer must leave no new file behind when it fails.
inline std::vector<std::string> OtherFiles(const testing_support::TempDir& dir,
                                           const std::vector<std::string>& keep) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) others.push_back(name);
  }
  return others;
}

}  // namespace zelvo::io
