// Memory for buffers of many megabytes (a firmware image, the read-back's buffer). On a
// virtualised machine the first touch of memory the program has not held before is expensive:
// a 16 MiB image would pay for four thousand pages before its first byte is sent. So the last
// large block given back is kept for the next buffer of about its size (a burn that follows
// another), and a buffer's bytes are not zeroed unless asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace zelvo::io {

// From this size on a block given back is kept for the next buffer.
inline constexpr size_t kLargeBufferSize = size_t{2} << 20;
// The most the kept blocks hold together: a huge image once burnt does not stay for good.
inline constexpr size_t kKeptLargeBytes = size_t{96} << 20;

// Raw memory of `bytes` bytes, or nullptr; given back with FreeLarge and the same size.
// Thread-safe.
void* AllocateLarge(size_t bytes) noexcept;
void FreeLarge(void* memory, size_t bytes) noexcept;
// Gives the kept blocks back to the system.
void ReleaseLargeBlocks() noexcept;
// What the kept blocks hold together.
size_t KeptLargeBytes() noexcept;

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() noexcept = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void* memory = AllocateLarge(n * sizeof(T));
    if (!memory) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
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
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

// Bytes of a large buffer; resize() without a value does not zero them.
using LargeBytes = std::vector<uint8_t, LargeAllocator<uint8_t>>;

}  // namespace zelvo::io
