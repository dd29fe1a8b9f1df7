#include "flasher/app/startup_image.h"

#include <fstream>
#include <vector>

namespace ostrel {
namespace {

// Reads up to `count` bytes from the start of `path` into `out`; false when it does not open.
bool ReadStart(const std::string& path, char* out, size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(out, static_cast<std::streamsize>(count));
  return true;
}

}  // namespace

bool ConvertStartupImage(const std::string& input, const std::string& output,
                         std::ostream& console) {
  std::vector<char> image(kStartupImageSize, 0);
  bool have_input = ReadStart(input, image.data(), kStartupBodySize);
  if (!have_input) console << "file open fail\n";
  // The input is opened again for its head, as the image format was first made.
  if (!ReadStart(input, image.data() + kStartupBodySize, kStartupTailSize)) {
    console << "file open fail\n";
    have_input = false;
  }
  if (!have_input) return false;
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) {
    console << "file open fail\n";
    return false;
  }
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace ostrel
