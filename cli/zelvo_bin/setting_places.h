// The five camera settings by their command-line names, and where one of them lies in an image:
// what get reads and set writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/functions/camera_functions.h"
#include "editor/functions/signature_table.h"

namespace zelvo_cli {

struct SettingName {
  std::string_view name;
  camera_functions::Group group;
};
inline constexpr SettingName kSettingNames[] = {
    {"resolution", camera_functions::Group::kResolution},
    {"fps", camera_functions::Group::kFps},
    {"rotation", camera_functions::Group::kRotation},
    {"exposure", camera_functions::Group::kExposition},
    {"brightness", camera_functions::Group::kBright},
};

const SettingName* FindSettingName(std::string_view name);

// One setting of one image: where it is and what it holds.
struct Located {
  int64_t position = -1;  // -1 absent
  signatures::SignatureId signature{};
  int signature_index = -1;  // into the layout's signatures
  std::array<int64_t, 4> offsets{};
  camera_functions::Bytes4 bytes{};
  std::string error;  // a file error
};

Located LocateAndRead(const std::string& file, const camera_functions::FunctionLayout& layout);

}  // namespace zelvo_cli
