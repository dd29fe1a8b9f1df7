#include "editor/search/chunk_matcher.h"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#define ZELVO_X86 1
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ZELVO_TARGET_AVX2 __attribute__((target("avx2")))
#define ZELVO_CTZ(x) __builtin_ctz(x)
#else
#include <intrin.h>
#define ZELVO_TARGET_AVX2
inline int ZelvoCtz(unsigned x) {
  unsigned long i;
  _BitScanForward(&i, x);
  return static_cast<int>(i);
}
#define ZELVO_CTZ(x) ZelvoCtz(x)
#endif

namespace search_detail {
namespace {

// Bytes 1 .. length-2 of a candidate whose first and last bytes already matched.
template <bool kFold>
inline bool ConfirmMiddle(const uint8_t* at, const PreparedPattern& p) {
  if (p.length <= 2) return true;
  if constexpr (!kFold) {
    return std::memcmp(at + 1, p.upper + 1, p.length - 2) == 0;
  } else {
    for (size_t k = 1; k + 1 < p.length; ++k) {
      if (at[k] != p.upper[k] && at[k] != p.lower[k]) return false;
    }
    return true;
  }
}

template <bool kFold>
inline bool MatchesAt(const uint8_t* at, const PreparedPattern& p) {
  const size_t last = p.length - 1;
  if (at[0] != p.upper[0] && (!kFold || at[0] != p.lower[0])) return false;
  if (at[last] != p.upper[last] && (!kFold || at[last] != p.lower[last])) return false;
  return ConfirmMiddle<kFold>(at, p);
}

template <bool kFold>
ptrdiff_t ScalarFrom(size_t from, const uint8_t* data, size_t size, const PreparedPattern& p) {
  for (size_t i = from; i + p.length <= size; ++i) {
    if (MatchesAt<kFold>(data + i, p)) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

ptrdiff_t Portable(const uint8_t* data, size_t size, const PreparedPattern& p) {
  if (p.fold) return ScalarFrom<true>(0, data, size, p);
  // memchr is the C library's vectorised scan for the first byte.
  const size_t last_start = size - p.length;
  size_t i = 0;
  while (i <= last_start) {
    const void* hit = std::memchr(data + i, p.upper[0], last_start - i + 1);
    if (!hit) return -1;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (MatchesAt<false>(data + i, p)) return static_cast<ptrdiff_t>(i);
    ++i;
  }
  return -1;
}

#ifdef ZELVO_X86
template <bool kFold>
ptrdiff_t Sse2(const uint8_t* data, size_t size, const PreparedPattern& p) {
  const size_t last = p.length - 1;
  const __m128i first_u = _mm_set1_epi8(static_cast<char>(p.upper[0]));
  const __m128i first_l = _mm_set1_epi8(static_cast<char>(p.lower[0]));
  const __m128i last_u = _mm_set1_epi8(static_cast<char>(p.upper[last]));
  const __m128i last_l = _mm_set1_epi8(static_cast<char>(p.lower[last]));
  size_t i = 0;
  // Both loads of a block stay inside the chunk: i + last + 15 < size.
  for (; i + last + 16 <= size; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + last));
    __m128i ea = _mm_cmpeq_epi8(a, first_u);
    __m128i eb = _mm_cmpeq_epi8(b, last_u);
    if constexpr (kFold) {
      ea = _mm_or_si128(ea, _mm_cmpeq_epi8(a, first_l));
      eb = _mm_or_si128(eb, _mm_cmpeq_epi8(b, last_l));
    }
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(ea, eb)));
    while (mask) {
      const size_t at = i + ZELVO_CTZ(mask);
      if (ConfirmMiddle<kFold>(data + at, p)) return static_cast<ptrdiff_t>(at);
      mask &= mask - 1;
    }
  }
  return ScalarFrom<kFold>(i, data, size, p);
}

template <bool kFold>
ZELVO_TARGET_AVX2 ptrdiff_t Avx2(const uint8_t* data, size_t size, const PreparedPattern& p) {
  const size_t last = p.length - 1;
  const __m256i first_u = _mm256_set1_epi8(static_cast<char>(p.upper[0]));
  const __m256i first_l = _mm256_set1_epi8(static_cast<char>(p.lower[0]));
  const __m256i last_u = _mm256_set1_epi8(static_cast<char>(p.upper[last]));
  const __m256i last_l = _mm256_set1_epi8(static_cast<char>(p.lower[last]));
  size_t i = 0;
  for (; i + last + 32 <= size; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + last));
    __m256i ea = _mm256_cmpeq_epi8(a, first_u);
    __m256i eb = _mm256_cmpeq_epi8(b, last_u);
    if constexpr (kFold) {
      ea = _mm256_or_si256(ea, _mm256_cmpeq_epi8(a, first_l));
      eb = _mm256_or_si256(eb, _mm256_cmpeq_epi8(b, last_l));
    }
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(ea, eb)));
    while (mask) {
      const size_t at = i + ZELVO_CTZ(mask);
      if (ConfirmMiddle<kFold>(data + at, p)) return static_cast<ptrdiff_t>(at);
      mask &= mask - 1;
    }
  }
  return ScalarFrom<kFold>(i, data, size, p);
}

bool HasAvx2() {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
#endif

}  // namespace

std::vector<MatcherKind> AvailableMatchers() {
  std::vector<MatcherKind> kinds = {MatcherKind::kPortable};
#ifdef ZELVO_X86
  kinds.push_back(MatcherKind::kSse2);
  if (HasAvx2()) kinds.push_back(MatcherKind::kAvx2);
#endif
  return kinds;
}

MatcherKind BestMatcher() {
  static const MatcherKind best = AvailableMatchers().back();
  return best;
}

ptrdiff_t FindInChunk(MatcherKind kind, const uint8_t* data, size_t size,
                      const PreparedPattern& pattern) {
  if (pattern.length == 0 || size < pattern.length) return -1;
  switch (kind) {
#ifdef ZELVO_X86
    case MatcherKind::kAvx2:
      return pattern.fold ? Avx2<true>(data, size, pattern) : Avx2<false>(data, size, pattern);
    case MatcherKind::kSse2:
      return pattern.fold ? Sse2<true>(data, size, pattern) : Sse2<false>(data, size, pattern);
#endif
    default:
      return Portable(data, size, pattern);
  }
}

}  // namespace search_detail
