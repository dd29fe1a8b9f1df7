#include "common/io/large_buffer.h"

#include <array>
#include <cstdlib>
#include <mutex>

namespace zelvo::io {
namespace {

// The blocks kept, newest last: a burn holds its image and the read-back's buffer.
constexpr size_t kKeptBlocks = 4;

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
  if (bytes < kLargeBufferSize) {
    std::free(memory);
    return;
  }
  void* oldest = nullptr;
  {
    Kept& kept = TheKept();
    std::lock_guard lock(kept.mutex);
    oldest = kept.blocks.front().memory;
    for (size_t i = 0; i + 1 < kept.blocks.size(); ++i) kept.blocks[i] = kept.blocks[i + 1];
    kept.blocks.back() = {memory, bytes};
  }
  std::free(oldest);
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

}  // namespace zelvo::io
