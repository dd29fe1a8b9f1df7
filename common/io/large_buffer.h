// Memory for buffers of many megabytes (a firmware image, the read-back's buffer). On a
// virtualised machine the first touch of memory the program has not held before is expensive:
// a 16 MiB image would pay for four thousand pages before its first byte is sent. So a pool
// keeps the last large blocks given back for the next buffers of about their size (a burn that
// follows another), and a buffer's bytes are not zeroed unless asked for. The pool belongs to
// whoever runs the burns (a flasher session) and gives its blocks back when it goes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

namespace zelvo::io {

// From this size on a block given back is kept for the next buffer.
inline constexpr size_t kLargeBufferSize = size_t{2} << 20;
// The most the kept blocks of one pool hold together: a huge image once burnt does not stay for
// good.
inline constexpr size_t kKeptLargeBytes = size_t{96} << 20;

class LargeBlockPool {
 public:
  LargeBlockPool() = default;
  // Gives the kept blocks back to the system. Every buffer of the pool must be gone by then.
  ~LargeBlockPool();
  LargeBlockPool(const LargeBlockPool&) = delete;
  LargeBlockPool& operator=(const LargeBlockPool&) = delete;

  // Raw memory of `bytes` bytes, or nullptr; given back with Free and the same size.
  // Thread-safe.
  void* Allocate(size_t bytes) noexcept;
  void Free(void* memory, size_t bytes) noexcept;
  // Gives the kept blocks back to the system.
  void Release() noexcept;
  // What the kept blocks hold together.
  size_t KeptBytes() const noexcept;

 private:
  // The blocks kept, newest last: a burn holds its image and the read-back's buffer.
  static constexpr size_t kKeptBlocks = 4;
  struct Block {
    void* memory = nullptr;
    size_t size = 0;
  };
  mutable std::mutex mutex_;
  std::array<Block, kKeptBlocks> blocks_{};
};

// Allocates from a pool; without one, from the system with nothing kept.
template <class T>
struct LargeAllocator {
  using value_type = T;
  // A buffer moved or swapped takes its pool along.
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  LargeAllocator() noexcept = default;
  explicit LargeAllocator(LargeBlockPool* from) noexcept : pool(from) {}
  template <class U>
  LargeAllocator(const LargeAllocator<U>& other) noexcept : pool(other.pool) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = n * sizeof(T);
    void* memory = pool ? pool->Allocate(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (pool) {
      pool->Free(p, n * sizeof(T));
    } else {
      std::free(p);
    }
  }
  // resize(n) leaves new bytes as they are: whoever grows a buffer writes or zeroes them.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
  template <class U>
  bool operator==(const LargeAllocator<U>& other) const noexcept {
    return pool == other.pool;
  }

  LargeBlockPool* pool = nullptr;
};

// Bytes of a large buffer; resize() without a value does not zero them.
using LargeBytes = std::vector<uint8_t, LargeAllocator<uint8_t>>;

// An empty buffer whose memory comes from `pool` (the system's when null).
inline LargeBytes LargeBytesFrom(LargeBlockPool* pool) {
  return LargeBytes(LargeAllocator<uint8_t>(pool));
}

}  // namespace zelvo::io
