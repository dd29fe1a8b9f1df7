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
// How the vector paths test a position's first and last bytes.
enum class EdgeTest {
  kEqual,   // neither has two cases: one compare each
  kOneBit,  // their cases differ in one bit, as in Latin and most Cyrillic letters:
            // (x | bit) == (upper | lower), one compare each
  kEither,  // two compares each
};

// The bytes a vector path compares with: for kEqual and kOneBit `key` is upper | lower and
// `other` the bits in which the cases differ; for kEither `key` is upper and `other` lower.
struct Edges {
  EdgeTest test;
  uint8_t first_key, first_other, last_key, last_other;
};

Edges ChooseEdges(const PreparedPattern& p) {
  const size_t last = p.length - 1;
  const unsigned first_diff = p.upper[0] ^ p.lower[0];
  const unsigned last_diff = p.upper[last] ^ p.lower[last];
  if ((first_diff & (first_diff - 1)) == 0 && (last_diff & (last_diff - 1)) == 0) {
    const EdgeTest test = first_diff == 0 && last_diff == 0 ? EdgeTest::kEqual : EdgeTest::kOneBit;
    return {test, static_cast<uint8_t>(p.upper[0] | p.lower[0]), static_cast<uint8_t>(first_diff),
            static_cast<uint8_t>(p.upper[last] | p.lower[last]), static_cast<uint8_t>(last_diff)};
  }
  return {EdgeTest::kEither, p.upper[0], p.lower[0], p.upper[last], p.lower[last]};
}

// Confirms the candidates of `mask` (bit k: position i + k) in order; the first match or -1.
template <bool kFold>
inline ptrdiff_t ConfirmCandidates(const uint8_t* data, size_t i, unsigned mask,
                                   const PreparedPattern& p) {
  while (mask) {
    const size_t at = i + ZELVO_CTZ(mask);
    if (ConfirmMiddle<kFold>(data + at, p)) return static_cast<ptrdiff_t>(at);
    mask &= mask - 1;
  }
  return -1;
}

template <EdgeTest kTest>
inline __m128i Sse2Edge(__m128i x, __m128i key, __m128i other) {
  if constexpr (kTest == EdgeTest::kEqual) {
    (void)other;
    return _mm_cmpeq_epi8(x, key);
  } else if constexpr (kTest == EdgeTest::kOneBit) {
    return _mm_cmpeq_epi8(_mm_or_si128(x, other), key);
  } else {
    return _mm_or_si128(_mm_cmpeq_epi8(x, key), _mm_cmpeq_epi8(x, other));
  }
}

struct Sse2Keys {
  __m128i first_key, first_other, last_key, last_other;
};

// The 16 positions from `at` whose first and last bytes match, as a byte mask.
template <EdgeTest kTest>
inline __m128i Sse2Candidates(const uint8_t* at, size_t last, const Sse2Keys& k) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + last));
  return _mm_and_si128(Sse2Edge<kTest>(a, k.first_key, k.first_other),
                       Sse2Edge<kTest>(b, k.last_key, k.last_other));
}

template <EdgeTest kTest, bool kFold>
ptrdiff_t Sse2(const uint8_t* data, size_t size, const PreparedPattern& p, const Edges& e) {
  const size_t last = p.length - 1;
  const Sse2Keys k{_mm_set1_epi8(static_cast<char>(e.first_key)),
                   _mm_set1_epi8(static_cast<char>(e.first_other)),
                   _mm_set1_epi8(static_cast<char>(e.last_key)),
                   _mm_set1_epi8(static_cast<char>(e.last_other))};
  size_t i = 0;
  // 64 positions per step with one test of them all (see Avx2). Every load stays inside the
  // chunk: i + last + 63 < size.
  for (; i + last + 64 <= size; i += 64) {
    const __m128i c0 = Sse2Candidates<kTest>(data + i, last, k);
    const __m128i c1 = Sse2Candidates<kTest>(data + i + 16, last, k);
    const __m128i c2 = Sse2Candidates<kTest>(data + i + 32, last, k);
    const __m128i c3 = Sse2Candidates<kTest>(data + i + 48, last, k);
    const __m128i any = _mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3));
    if (_mm_movemask_epi8(any) == 0) continue;
    const __m128i parts[4] = {c0, c1, c2, c3};
    for (size_t n = 0; n < 4; ++n) {
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(parts[n]));
      const ptrdiff_t at = ConfirmCandidates<kFold>(data, i + 16 * n, mask, p);
      if (at >= 0) return at;
    }
  }
  for (; i + last + 16 <= size; i += 16) {
    const __m128i c = Sse2Candidates<kTest>(data + i, last, k);
    const ptrdiff_t at =
        ConfirmCandidates<kFold>(data, i, static_cast<unsigned>(_mm_movemask_epi8(c)), p);
    if (at >= 0) return at;
  }
  return ScalarFrom<kFold>(i, data, size, p);
}

template <EdgeTest kTest>
ZELVO_TARGET_AVX2 inline __m256i Avx2Edge(__m256i x, __m256i key, __m256i other) {
  if constexpr (kTest == EdgeTest::kEqual) {
    (void)other;
    return _mm256_cmpeq_epi8(x, key);
  } else if constexpr (kTest == EdgeTest::kOneBit) {
    return _mm256_cmpeq_epi8(_mm256_or_si256(x, other), key);
  } else {
    return _mm256_or_si256(_mm256_cmpeq_epi8(x, key), _mm256_cmpeq_epi8(x, other));
  }
}

struct Avx2Keys {
  __m256i first_key, first_other, last_key, last_other;
};

// The 32 positions from `at` whose first and last bytes match, as a byte mask.
template <EdgeTest kTest>
ZELVO_TARGET_AVX2 inline __m256i Avx2Candidates(const uint8_t* at, size_t last, const Avx2Keys& k) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + last));
  return _mm256_and_si256(Avx2Edge<kTest>(a, k.first_key, k.first_other),
                          Avx2Edge<kTest>(b, k.last_key, k.last_other));
}

template <EdgeTest kTest, bool kFold>
ZELVO_TARGET_AVX2 ptrdiff_t Avx2(const uint8_t* data, size_t size, const PreparedPattern& p,
                                 const Edges& e) {
  const size_t last = p.length - 1;
  const Avx2Keys k{_mm256_set1_epi8(static_cast<char>(e.first_key)),
                   _mm256_set1_epi8(static_cast<char>(e.first_other)),
                   _mm256_set1_epi8(static_cast<char>(e.last_key)),
                   _mm256_set1_epi8(static_cast<char>(e.last_other))};
  size_t i = 0;
  // 128 positions per step with one test of them all: candidates are rare, so the loop is the
  // loads and compares alone. Every load stays inside the chunk: i + last + 127 < size.
  for (; i + last + 128 <= size; i += 128) {
    const __m256i c0 = Avx2Candidates<kTest>(data + i, last, k);
    const __m256i c1 = Avx2Candidates<kTest>(data + i + 32, last, k);
    const __m256i c2 = Avx2Candidates<kTest>(data + i + 64, last, k);
    const __m256i c3 = Avx2Candidates<kTest>(data + i + 96, last, k);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i parts[4] = {c0, c1, c2, c3};
    for (size_t n = 0; n < 4; ++n) {
      const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(parts[n]));
      const ptrdiff_t at = ConfirmCandidates<kFold>(data, i + 32 * n, mask, p);
      if (at >= 0) return at;
    }
  }
  for (; i + last + 32 <= size; i += 32) {
    const __m256i c = Avx2Candidates<kTest>(data + i, last, k);
    const ptrdiff_t at =
        ConfirmCandidates<kFold>(data, i, static_cast<unsigned>(_mm256_movemask_epi8(c)), p);
    if (at >= 0) return at;
  }
  return ScalarFrom<kFold>(i, data, size, p);
}

// One of the vector paths above with the edge test and middle compare that `p` needs.
template <template <EdgeTest, bool> class Path>
ptrdiff_t Dispatch(const uint8_t* data, size_t size, const PreparedPattern& p) {
  const Edges e = ChooseEdges(p);
  switch (e.test) {
    case EdgeTest::kEqual:
      return p.fold ? Path<EdgeTest::kEqual, true>::Run(data, size, p, e)
                    : Path<EdgeTest::kEqual, false>::Run(data, size, p, e);
    case EdgeTest::kOneBit:
      return Path<EdgeTest::kOneBit, true>::Run(data, size, p, e);
    default:
      return Path<EdgeTest::kEither, true>::Run(data, size, p, e);
  }
}

template <EdgeTest kTest, bool kFold>
struct Sse2Path {
  static ptrdiff_t Run(const uint8_t* data, size_t size, const PreparedPattern& p, const Edges& e) {
    return Sse2<kTest, kFold>(data, size, p, e);
  }
};

template <EdgeTest kTest, bool kFold>
struct Avx2Path {
  static ptrdiff_t Run(const uint8_t* data, size_t size, const PreparedPattern& p, const Edges& e) {
    return Avx2<kTest, kFold>(data, size, p, e);
  }
};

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
      return Dispatch<Avx2Path>(data, size, pattern);
    case MatcherKind::kSse2:
      return Dispatch<Sse2Path>(data, size, pattern);
#endif
    default:
      return Portable(data, size, pattern);
  }
}

}  // namespace search_detail
