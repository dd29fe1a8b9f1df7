#include "common/io/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace zelvo::io {
namespace {

// Buffers below and above the large size hold what is written into them through growth and
// copies.
TEST(LargeBuffer, HoldsItsBytesAtEverySize) {
  for (size_t size :
       {size_t{0}, size_t{1}, kLargeBufferSize - 1, kLargeBufferSize, 3 * kLargeBufferSize + 5}) {
    SCOPED_TRACE(size);
    LargeBytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{7});
    LargeBytes copy = bytes;
    copy.resize(size + kLargeBufferSize, 0xEE);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(copy[i], static_cast<uint8_t>(7 + i));
    EXPECT_EQ(copy[size], 0xEE);
    EXPECT_EQ(copy.back(), 0xEE);
  }
}

// The next burn gets the memory the last one gave back, not memory the program has never
// touched; a block is not spent on a request of less than half its size.
TEST(LargeBuffer, TheBlocksGivenBackServeTheNextBuffersOfTheirSize) {
  ReleaseLargeBlocks();
  const size_t image = 8 * kLargeBufferSize;
  const size_t transfer = 2 * kLargeBufferSize;
  void* first_image = AllocateLarge(image);
  void* first_transfer = AllocateLarge(transfer);
  ASSERT_TRUE(first_image && first_transfer);
  FreeLarge(first_image, image);
  FreeLarge(first_transfer, transfer);

  void* small = AllocateLarge(image / 2 - 1);  // neither block serves it
  EXPECT_NE(small, first_image);
  EXPECT_NE(small, first_transfer);
  void* next_transfer = AllocateLarge(transfer);
  void* next_image = AllocateLarge(image - 100);
  EXPECT_EQ(next_transfer, first_transfer);
  EXPECT_EQ(next_image, first_image);
  FreeLarge(small, image / 2 - 1);
  FreeLarge(next_transfer, transfer);
  FreeLarge(next_image, image - 100);
}

}  // namespace
}  // namespace zelvo::io
