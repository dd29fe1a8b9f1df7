// The start-up image of chip code 2: "CORV504.BIN" becomes the 128 KiB image "FiPDC3038.bin",
// whose last 256 bytes repeat the first 256 bytes of the input.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace ostrel {

inline constexpr char kStartupInputName[] = "CORV504.BIN";
inline constexpr char kStartupOutputName[] = "FiPDC3038.bin";
inline constexpr size_t kStartupImageSize = 0x20000;
inline constexpr size_t kStartupBodySize = 0x1FF00;
inline constexpr size_t kStartupTailSize = 0x100;

// Reads `input` and writes `output`. Nothing reaches the operator: each file that does not open
// writes "file open fail" to `console`. When the input does not open, no output is written (an
// image of zeros would pass for a converted one); behind the end of a short input the image
// holds zeros. True when the output was written.
bool ConvertStartupImage(const std::string& input, const std::string& output,
                         std::ostream& console);

}  // namespace ostrel
