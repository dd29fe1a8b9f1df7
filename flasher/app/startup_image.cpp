#include "flasher/app/startup_image.h"

#include <vector>

#include "common/io/checked_io.h"

namespace ostrel {
namespace {

// Reads up to `count` bytes from the start of `path` into `out`; false when it is no regular
// file that opens (a FIFO or a device would block or never end) or a read fails.
bool ReadStart(const std::string& path, char* out, size_t count) {
  zelvo::io::InputFile in;
  if (!in.Open(path)) return false;
  size_t done = 0;
  while (done < count) {
    const auto got = in.Read(out + done, count - done);
    if (!got) return false;
    if (*got == 0) break;
    done += *got;
  }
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
  // Written beside and renamed over: a full disk or a kill leaves the earlier image whole, and a
  // link standing in its place is not written through.
  zelvo::io::IoError error;
  if (!zelvo::io::ReplaceFile(output, image.data(), image.size(), &error)) {
    console << "file open fail\n";
    return false;
  }
  return true;
}

}  // namespace ostrel
