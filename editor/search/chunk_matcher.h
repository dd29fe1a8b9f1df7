// Matching a prepared pattern inside one chunk held in memory. Vector paths compare the
// pattern's first and last bytes at 16 or 32 candidate positions at once, four such groups per
// step, and confirm the few candidates that pass; the portable path does the same one position
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace search_detail {

enum class MatcherKind { kPortable, kSse2, kAvx2 };

// The fastest matcher this processor runs.
MatcherKind BestMatcher();
// Every matcher this processor runs (the portable one first).
std::vector<MatcherKind> AvailableMatchers();

// A pattern of `length` bytes (1 to 1000): position k matches a byte equal to upper[k] or to
// lower[k]. For an exact search both arrays are the same.
struct PreparedPattern {
  const uint8_t* upper;
  const uint8_t* lower;
  size_t length;
  bool fold;  // upper and lower differ somewhere
};

// Smallest i with i + length <= size at which the pattern matches, or -1.
ptrdiff_t FindInChunk(MatcherKind kind, const uint8_t* data, size_t size,
                      const PreparedPattern& pattern);

}  // namespace search_detail
