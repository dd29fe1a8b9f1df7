/*
 * Implements LargeBlockPool. Allocate hands a large request the smallest kept block that Serves
 * it, and otherwise uses malloc. Free keeps blocks in the large range, newest last, and drops the
 * oldest until at most kKeptBlocks remain within kKeptLargeBytes. Each std::free runs after the
 * mutex is released. An empty slot has null memory and size 0.
 */
#include "common/io/large_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace zelvo::io {
namespace {

// A kept block serves a request it holds without wasting more than half of itself.
bool Serves(size_t kept, size_t wanted) { return kept >= wanted && kept / 2 <= wanted; }

}  // namespace

LargeBlockPool::~LargeBlockPool() { Release(); }

void* LargeBlockPool::Allocate(size_t bytes) noexcept {
  if (bytes >= kLargeBufferSize) {
    std::lock_guard lock(mutex_);
    Block* best = nullptr;
    for (Block& block : blocks_) {
      // This picks the smallest block that serves the request. A kept 16 MiB block serves requests
      // from 8 MiB to 16 MiB, but not 8 MiB minus one byte.
      if (block.memory && Serves(block.size, bytes) && (!best || block.size < best->size)) {
        best = &block;
      }
    }
    if (best) {
      void* memory = best->memory;
      *best = {};
      return memory;
    }
  }
  // Small requests skip the pool. Zero becomes one byte so that malloc still yields a pointer to
  // hand back.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void LargeBlockPool::Free(void* memory, size_t bytes) noexcept {
  if (!memory) return;
  // A block under 2 MiB, or one larger than the whole bound on its own, is never kept.
  if (bytes < kLargeBufferSize || bytes > kKeptLargeBytes) {
    std::free(memory);
    return;
  }
  // Pointers to drop are gathered here and freed only after the lock is released.
  std::array<void*, kKeptBlocks + 1> dropped{};
  {
    std::lock_guard lock(mutex_);
    // The kept blocks and the new one, oldest first; the oldest go until the rest fit.
    std::array<Block, kKeptBlocks + 1> all{};
    size_t count = 0;
    size_t held = 0;
    for (const Block& block : blocks_) {
      if (!block.memory) continue;
      all[count++] = block;
      held += block.size;
    }
    all[count++] = {memory, bytes};
    held += bytes;
    size_t first = 0;
    // The new block always survives, since it alone fits the bound. Example: blocks of a third of
    // the bound plus one come back one by one; the third pushes the total over, the oldest goes,
    // and two stay.
    while (count - first > kKeptBlocks || held > kKeptLargeBytes) {
      held -= all[first].size;
      dropped[first] = all[first].memory;
      ++first;
    }
    blocks_ = {};
    // The kept blocks are written back compacted, oldest first.
    std::copy(all.begin() + first, all.begin() + count, blocks_.begin());
  }
  for (void* block : dropped) std::free(block);
}

void LargeBlockPool::Release() noexcept {
  std::array<Block, kKeptBlocks> blocks;
  {
    std::lock_guard lock(mutex_);
    blocks = blocks_;
    blocks_ = {};
  }
  // Empty slots hold nullptr, which std::free ignores.
  for (const Block& block : blocks) std::free(block.memory);
}

size_t LargeBlockPool::KeptBytes() const noexcept {
  std::lock_guard lock(mutex_);
  size_t held = 0;
  for (const Block& block : blocks_) held += block.size;
  return held;
}

}  // namespace zelvo::io
