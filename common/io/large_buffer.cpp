#include "common/io/large_buffer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

namespace zelvo::io {
namespace {

// The blocks kept, newest last: a burn holds its image and the read-back's buffer.
constexpr size_t kKeptBlocks = 4;
constexpr size_t kKeptBytes = kKeptLargeBytes;

struct Block {
  void* memory = nullptr;
  size_t size = 0;
};

struct Kept {
  std::mutex mutex;
  std::array<Block, kKeptBlocks> blocks{};
};

Kept& TheKept() {
  static Kept* kept = new Kept;  // never destroyed: buffers may be given back at exit
  return *kept;
}

// A kept block serves a request it holds without wasting more than half of itself.
bool Serves(size_t kept, size_t wanted) { return kept >= wanted && kept / 2 <= wanted; }

}  // namespace

void* AllocateLarge(size_t bytes) noexcept {
  if (bytes >= kLargeBufferSize) {
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    Block* best = nullptr;
    for (Block& block : kept.blocks) {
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
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void FreeLarge(void* memory, size_t bytes) noexcept {
  if (!memory) return;
  if (bytes < kLargeBufferSize || bytes > kKeptBytes) {
    std::free(memory);
    return;
  }
  std::array<void*, kKeptBlocks + 1> dropped{};
  {
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    // The kept blocks and the new one, oldest first; the oldest go until the rest fit.
    std::array<Block, kKeptBlocks + 1> all{};
    size_t count = 0;
    size_t held = 0;
    for (const Block& block : kept.blocks) {
      if (!block.memory) continue;
      all[count++] = block;
      held += block.size;
    }
    all[count++] = {memory, bytes};
    held += bytes;
    size_t first = 0;
    while (count - first > kKeptBlocks || held > kKeptBytes) {
      held -= all[first].size;
      dropped[first] = all[first].memory;
      ++first;
    }
    kept.blocks = {};
    std::copy(all.begin() + first, all.begin() + count, kept.blocks.begin());
  }
  for (void* block : dropped) std::free(block);
}

void ReleaseLargeBlocks() noexcept {
  std::array<Block, kKeptBlocks> blocks;
  {
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    blocks = kept.blocks;
    kept.blocks = {};
  }
  for (const Block& block : blocks) std::free(block.memory);
}

size_t KeptLargeBytes() noexcept {
  Kept& kept = TheKept();
  std::lock_guard lock(kept.mutex);
  size_t held = 0;
  for (const Block& block : kept.blocks) held += block.size;
  return held;
}

}  // namespace zelvo::io
