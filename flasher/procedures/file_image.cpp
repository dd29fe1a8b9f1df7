#include "flasher/procedures/file_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/io/checked_io.h"
#include "flasher/config/isp_config.h"

namespace ostrel {
namespace {

// Exactly `n` bytes, or false at an early end or an error.
bool ReadFull(zelvo::io::InputFile& file, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const auto r = file.Read(out + got, n - got);
    if (!r || *r == 0) return false;
    got += *r;
  }
  return true;
}

}  // namespace

int ReadFileImage(const std::string& path, size_t extra, FileImage* image) {
  image->error.clear();
  zelvo::io::InputFile file;
  if (!file.Open(path)) {
    image->error = file.error().NotFound() ? NotFoundText(path) : file.error().Text();
    return 2;
  }
  const uint64_t size = file.size();
  image->stated_size = size;
  if (size == 0) {
    // Nothing to burn: an empty image would be sent as "OK".
    image->error = path + ": the file is empty";
    return 2;
  }
  if (size + extra > std::numeric_limits<uint32_t>::max()) {
    image->error = path + ": " + std::to_string(size) + " bytes, more than a transfer can carry";
    return 8;
  }
  try {
    image->bytes.assign(static_cast<size_t>(size) + extra, 0);
  } catch (const std::bad_alloc&) {
    image->error = path + ": no memory for " + std::to_string(size) + " bytes";
    return 8;
  }
  // Never more than the size asked for: the buffer holds exactly that plus the fill.
  size_t got = 0;
  while (got < size) {
    const auto n = file.Read(image->bytes.data() + got, static_cast<size_t>(size) - got);
    if (!n) {
      image->error = file.error().Text();
      return 2;
    }
    if (*n == 0) break;  // the file shrank since it was opened
    got += *n;
  }
  if (got == 0) {
    image->error = path + ": the file is empty";
    return 2;
  }
  image->size = static_cast<uint32_t>(got);
  return 0;
}

uint32_t BlockCount(uint64_t size, uint32_t block_size) {
  if (block_size == 0) return 0;
  return static_cast<uint32_t>((size + block_size - 1) / block_size);
}

std::vector<uint8_t> BuildLinkedImage(const std::vector<uint8_t>& file, uint32_t file_size,
                                      const std::vector<uint8_t>& table, uint32_t table_size) {
  if (table_size < kMinBadpixelSize || table_size > kMaxBadpixelSize) return {};
  const size_t table_at = kLinkedImageSize - 1 - table_size;
  // An image file of up to 512 KiB keeps its place; the table lies over its tail as it always
  // has. A larger one has no room.
  if (file_size > kLinkedImageSize || file_size > file.size() || table_size > table.size()) {
    return {};
  }
  std::vector<uint8_t> image(kLinkedImageSize, 0xFF);
  std::copy_n(file.begin(), file_size, image.begin());
  std::copy_n(table.begin(), table_size, image.begin() + table_at);
  return image;
}

int CompareFiles(const std::string& first, const std::string& second, CompareSizes* sizes) {
  zelvo::io::InputFile a;
  zelvo::io::InputFile b;
  if (!a.Open(first) || !b.Open(second)) return 2;
  if (sizes) *sizes = CompareSizes{a.size(), b.size()};
  // The read-back must hold the whole image: a shorter or longer one proves nothing.
  if (a.size() != b.size()) return 1;
  constexpr size_t kPiece = 64 * 1024;
  std::unique_ptr<uint8_t[]> pa(new (std::nothrow) uint8_t[kPiece]);
  std::unique_ptr<uint8_t[]> pb(new (std::nothrow) uint8_t[kPiece]);
  if (!pa || !pb) return 8;
  const uint64_t n = a.size();
  for (uint64_t done = 0; done < n;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, n - done));
    // A file cut short while we read it differs from what it was.
    if (!ReadFull(a, pa.get(), want) || !ReadFull(b, pb.get(), want)) return 1;
    if (std::memcmp(pa.get(), pb.get(), want) != 0) return 1;
    done += want;
  }
  return 0;
}

}  // namespace ostrel
