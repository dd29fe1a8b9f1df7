#include "common/io/large_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace zelvo::io {
namespace {

// Buffers below and above the large size hold what is written into them through growth and
// copies, with a pool and without.
TEST(LargeBuffer, HoldsItsBytesAtEverySize) {
  LargeBlockPool pool;
  for (LargeBlockPool* from : {&pool, static_cast<LargeBlockPool*>(nullptr)}) {
    for (size_t size :
         {size_t{0}, size_t{1}, kLargeBufferSize - 1, kLargeBufferSize, 3 * kLargeBufferSize + 5}) {
      SCOPED_TRACE(size);
      LargeBytes bytes = LargeBytesFrom(from);
      bytes.resize(size);
      std::iota(bytes.begin(), bytes.end(), uint8_t{7});
      LargeBytes copy = bytes;
      copy.resize(size + kLargeBufferSize, 0xEE);
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(copy[i], static_cast<uint8_t>(7 + i));
      EXPECT_EQ(copy[size], 0xEE);
      EXPECT_EQ(copy.back(), 0xEE);
    }
  }
  EXPECT_GT(pool.KeptBytes(), 0u);
}

// The next burn gets the memory the last one gave back, not memory the program has never
// touched; a block is not spent on a request of less than half its size.
TEST(LargeBuffer, TheBlocksGivenBackServeTheNextBuffersOfTheirSize) {
  LargeBlockPool pool;
  const size_t image = 8 * kLargeBufferSize;
  const size_t transfer = 2 * kLargeBufferSize;
  void* first_image = pool.Allocate(image);
  void* first_transfer = pool.Allocate(transfer);
  ASSERT_TRUE(first_image && first_transfer);
  pool.Free(first_image, image);
  pool.Free(first_transfer, transfer);

  void* small = pool.Allocate(image / 2 - 1);  // neither block serves it
  EXPECT_NE(small, first_image);
  EXPECT_NE(small, first_transfer);
  void* next_transfer = pool.Allocate(transfer);
  void* next_image = pool.Allocate(image - 100);
  EXPECT_EQ(next_transfer, first_transfer);
  EXPECT_EQ(next_image, first_image);
  pool.Free(small, image / 2 - 1);
  pool.Free(next_transfer, transfer);
  pool.Free(next_image, image - 100);
}

// However many blocks come back, the kept ones stay within their bound, the newest kept first;
// a block beyond the bound on its own goes straight back to the system.
TEST(LargeBuffer, KeptBlocksStayWithinTheirBound) {
  LargeBlockPool pool;
  const size_t third = kKeptLargeBytes / 3;
  // Held at once, then all given back.
  auto give_back_together = [&pool](size_t size, int n, size_t step) {
    std::vector<void*> blocks;
    for (int i = 0; i < n; ++i) blocks.push_back(pool.Allocate(size + i * step));
    for (int i = 0; i < n; ++i) pool.Free(blocks[i], size + i * step);
  };
  give_back_together(third + 1, 5, 0);
  EXPECT_EQ(pool.KeptBytes(), 2 * (third + 1));
  pool.Free(pool.Allocate(kKeptLargeBytes + 1), kKeptLargeBytes + 1);
  EXPECT_EQ(pool.KeptBytes(), 2 * (third + 1));
  give_back_together(kLargeBufferSize, 6, 1);
  EXPECT_EQ(pool.KeptBytes(), 4 * kLargeBufferSize + 2 + 3 + 4 + 5);
  pool.Release();
  EXPECT_EQ(pool.KeptBytes(), 0u);
}

// What one pool keeps serves only its own buffers; a buffer without a pool keeps nothing, and a
// buffer moved keeps giving its memory back to the pool it came from.
TEST(LargeBuffer, EachPoolKeepsItsOwnBlocks) {
  LargeBlockPool first;
  LargeBlockPool second;
  const size_t size = 3 * kLargeBufferSize;
  {
    LargeBytes bytes = LargeBytesFrom(&first);
    bytes.resize(size);
    LargeBytes moved = LargeBytesFrom(&second);
    moved = std::move(bytes);
  }
  EXPECT_EQ(first.KeptBytes(), size);
  EXPECT_EQ(second.KeptBytes(), 0u);
  {
    LargeBytes none;
    none.resize(size);
  }
  EXPECT_EQ(first.KeptBytes(), size);
  EXPECT_EQ(second.KeptBytes(), 0u);
}

}  // namespace
}  // namespace zelvo::io
