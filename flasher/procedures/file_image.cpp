#include "flasher/procedures/file_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include "common/io/checked_io.h"
#include "flasher/config/isp_config.h"

namespace ostrel {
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
    // Not zeroed here: the file's bytes go over it, and only the rest is zeroed below.
    image->bytes.clear();
    image->bytes.resize(static_cast<size_t>(size) + extra);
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
  std::memset(image->bytes.data() + got, 0, image->bytes.size() - got);
  image->size = static_cast<uint32_t>(got);
  return 0;
}

uint32_t BlockCount(uint64_t size, uint32_t block_size) {
  if (block_size == 0) return 0;
  return static_cast<uint32_t>((size + block_size - 1) / block_size);
}

std::vector<uint8_t> BuildLinkedImage(std::span<const uint8_t> file, uint32_t file_size,
                                      std::span<const uint8_t> table, uint32_t table_size) {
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

bool FileComparer::Open(const std::string& path) {
  failed_ = !file_.Open(path);
  return !failed_;
}

bool FileComparer::Write(const void* data, size_t n) {
  written_ += n;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0 && !differs_ && !failed_) {
    if (used_ == filled_) {
      used_ = filled_ = 0;
      const std::optional<size_t> got = file_.Read(buffer_.data(), buffer_.size());
      if (!got) {
        failed_ = true;
        break;
      }
      if (*got == 0) {
        differs_ = true;  // more bytes than the file holds
        break;
      }
      filled_ = *got;
    }
    const size_t step = std::min(n, filled_ - used_);
    differs_ = std::memcmp(bytes, buffer_.data() + used_, step) != 0;
    used_ += step;
    bytes += step;
    n -= step;
  }
  return true;
}

int FileComparer::Result() const {
  if (failed_ || !file_.is_open()) return 2;
  return differs_ || written_ != file_.size() ? 1 : 0;
}

int CompareFiles(const std::string& first, const std::string& second, CompareSizes* sizes) {
  zelvo::io::InputFile a;
  if (!a.Open(first)) return 2;
  // One allocation for the pieces of both files; each file is read once, in large pieces.
  constexpr size_t kPiece = 512 * 1024;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[2 * kPiece]);
  if (!buffer) return 8;
  FileComparer b({buffer.get() + kPiece, kPiece});
  if (!b.Open(second)) return 2;
  if (sizes) *sizes = CompareSizes{a.size(), b.file_size()};
  // The read-back must hold the whole image: a shorter or longer one proves nothing.
  if (a.size() != b.file_size()) return 1;
  while (!b.decided()) {
    const std::optional<size_t> got = a.Read(buffer.get(), kPiece);
    if (!got) return 1;
    if (*got == 0) break;
    b.Write(buffer.get(), *got);
  }
  // A file cut short or failing while we read it differs from what it was.
  return b.Result() == 0 ? 0 : 1;
}

}  // namespace ostrel
