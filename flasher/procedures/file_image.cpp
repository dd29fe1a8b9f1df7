#include "flasher/procedures/file_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>

namespace ostrel {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A folder opens as a stream on some systems; it is never an image.
File OpenRead(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return nullptr;
  return File(std::fopen(path.c_str(), "rb"));
}

// Size by seeking to the end; -1 when the stream cannot tell.
int64_t StreamSize(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

}  // namespace

int ReadFileImage(const std::string& path, size_t extra, FileImage* image) {
  File file = OpenRead(path);
  if (!file) return 2;
  const int64_t size = StreamSize(file.get());
  if (size < 0) return 2;
  image->stated_size = static_cast<uint64_t>(size);
  if (static_cast<uint64_t>(size) + extra > std::numeric_limits<uint32_t>::max()) return 8;
  try {
    image->bytes.assign(static_cast<size_t>(size) + extra, 0);
  } catch (const std::bad_alloc&) {
    return 8;
  }
  // Never more than the size asked for: the buffer holds exactly that plus the fill.
  const size_t got = std::fread(image->bytes.data(), 1, static_cast<size_t>(size), file.get());
  if (got < static_cast<size_t>(size) && std::ferror(file.get())) return 2;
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

int CompareFiles(const std::string& first, const std::string& second) {
  File a = OpenRead(first);
  File b = OpenRead(second);
  if (!a || !b) return 2;
  // Large stream buffers: the pieces stay 1 KiB, the system calls do not.
  std::setvbuf(a.get(), nullptr, _IOFBF, 64 * 1024);
  std::setvbuf(b.get(), nullptr, _IOFBF, 64 * 1024);
  const int64_t n = StreamSize(a.get());
  const int64_t m = StreamSize(b.get());
  if (n < 0 || m < 0) return 2;
  if (m < n) return 1;
  constexpr size_t kPiece = 1024;
  std::unique_ptr<uint8_t[]> pa(new (std::nothrow) uint8_t[kPiece]());
  std::unique_ptr<uint8_t[]> pb(new (std::nothrow) uint8_t[kPiece]());
  if (!pa || !pb) return 8;
  for (int64_t done = 0; done < n;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPiece, n - done));
    // A file cut short while we read it differs from what it was.
    if (std::fread(pa.get(), 1, want, a.get()) != want) return 1;
    if (std::fread(pb.get(), 1, want, b.get()) != want) return 1;
    if (std::memcmp(pa.get(), pb.get(), want) != 0) return 1;
    done += static_cast<int64_t>(want);
  }
  return 0;
}

}  // namespace ostrel
