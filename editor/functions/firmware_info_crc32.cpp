/*
 * Computes the reflected CRC-32 register update in four interchangeable ways and picks one at run
 * time. UpdateCRC32 asks BestCrc32Kind, which caches the last entry of AvailableCrc32Kinds: table
 * and slice-by-8 are always listed, and PCLMUL and VPCLMUL are added when an x86-64 processor
 * reports their features. UpdateWith then dispatches to that kind. The carry-less paths fold the
 * largest multiple of 16 bytes they accept and pass the tail to SliceBy8, which passes its last 0
 * to 7 bytes to ByTable. FileCRC32 streams a file through UpdateCRC32 in 64 KiB blocks, starting
 * the register at all ones and inverting it at the end.
 */
#include "editor/functions/firmware_info_crc32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/io/checked_io.h"

#if defined(__x86_64__) || defined(_M_X64)
// Gates the carry-less multiplication paths and their run-time feature checks; other targets build
// only the table and slice-by-8 kinds.
#define ZELVO_CRC_X86 1
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers trip its own uninitialized-value check.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include <immintrin.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
// Lets single functions use these instructions while the rest of the file keeps the baseline
// target; callers must reach them only on processors that HasPclmul or HasVpclmul accepts.
#define ZELVO_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define ZELVO_TARGET_VPCLMUL \
  __attribute__((target("pclmul,sse4.1,avx512f,avx512bw,avx512vl,vpclmulqdq")))
#else
#define ZELVO_TARGET_PCLMUL
#define ZELVO_TARGET_VPCLMUL
#endif

namespace crc32_detail {
namespace {

// t[k][n] is byte n's effect on the register after k further zero bytes: each row applies one more
// table step to the row before it. SliceBy8 relies on this to look up eight bytes independently
// and xor the results.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSliceTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = MakeCrc32Table();
  for (int n = 0; n < 256; ++n) {
    for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return t;
}
// Built at compile time, so no start-up work and no initialization order to manage.
constexpr auto kSlice = MakeSliceTables();

// The reference loop, one byte per step; every other kind ends here for its last 0 to 7 bytes.
uint32_t ByTable(uint32_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) crc = (crc >> 8) ^ CRC32Table[(crc ^ p[i]) & 0xFF];
  return crc;
}

// Takes eight bytes per step while at least eight remain; a buffer shorter than eight goes
// straight to ByTable.
uint32_t SliceBy8(uint32_t crc, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint32_t lo, hi;
    // memcpy reads four bytes at any alignment without an unaligned pointer access.
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // Swapped so that lo's low byte is always the first stream byte, whatever the host byte order.
    lo = __builtin_bswap32(lo);
    hi = __builtin_bswap32(hi);
#endif
    // The register overlaps the first four bytes only, just as ByTable xors it into each byte in
    // turn.
    lo ^= crc;
    // Stream byte 0 still has seven bytes behind it, so it uses kSlice[7]; the last byte (hi >>
    // 24) has none and uses kSlice[0].
    crc = kSlice[7][lo & 0xFF] ^ kSlice[6][(lo >> 8) & 0xFF] ^ kSlice[5][(lo >> 16) & 0xFF] ^
          kSlice[4][lo >> 24] ^ kSlice[3][hi & 0xFF] ^ kSlice[2][(hi >> 8) & 0xFF] ^
          kSlice[1][(hi >> 16) & 0xFF] ^ kSlice[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  return ByTable(crc, p, n);
}

#ifdef ZELVO_CRC_X86
// Folding constants of the reflected polynomial: x^(4*128+32), x^(4*128-32) mod P for the
// four-lane fold, x^(128+32), x^(128-32) mod P for the single fold, x^64 mod P, and P with its
// Barrett quotient.
alignas(16) const uint64_t kK1K2[2] = {0x0154442bd4, 0x01c6e41596};
alignas(16) const uint64_t kK3K4[2] = {0x01751997d0, 0x00ccaa009e};
// Only the low 64 bits are used: FinishFold loads this one with _mm_loadl_epi64.
alignas(16) const uint64_t kK5K0[2] = {0x0163cd6124, 0x0000000000};
alignas(16) const uint64_t kPoly[2] = {0x01db710641, 0x01f7011641};

// Declared ahead because FoldPclmul, defined first, ends by calling it.
ZELVO_TARGET_PCLMUL inline uint32_t FinishFold(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                               const uint8_t* buf, size_t len);

// Needs at least 64 bytes and a multiple of 16.
ZELVO_TARGET_PCLMUL uint32_t FoldPclmul(uint32_t crc, const uint8_t* buf, size_t len) {
  __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
  x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
  x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
  x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
  x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
  // The register enters the low 32 bits of the first lane, i.e. the first four bytes, as in the
  // byte-wise loop.
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  // An aligned load, so these constants need their alignas(16).
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kK1K2));
  buf += 64;
  len -= 64;

  // Four independent lanes keep the multiplier busy.
  while (len >= 64) {
    // Immediate 0x00 multiplies the two low 64-bit halves and 0x11 the two high halves; xoring
    // both products moves a lane 64 bytes forward in the stream.
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
    x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The moved lane absorbs the next 64 bytes in its own position.
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
    buf += 64;
    len -= 64;
  }

  // Because callers pass a multiple of 16, the 0 to 48 bytes left here are whole 16-byte blocks.
  return FinishFold(x1, x2, x3, x4, buf, len);
}

// Folds four 128-bit lanes (x1 first in the file) into one, then the remaining 16-byte blocks
// of `buf`, and reduces to the 32-bit register.
ZELVO_TARGET_PCLMUL inline uint32_t FinishFold(__m128i x1, __m128i x2, __m128i x3, __m128i x4,
                                               const uint8_t* buf, size_t len) {
  __m128i x0, x5;
  // kK3K4 moves a lane by 16 bytes, for both the lane merges and the single-block loop below.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kK3K4));
  // Folds x1 into x2, then that into x3 and x4, so x1 must hold the earliest data and x4 the
  // latest.
  for (__m128i next : {x2, x3, x4}) {
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
  }
  while (len >= 16) {
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    buf += 16;
    len -= 16;
  }

  // 128 bits to 64.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  // Mask keeping 32-bit words 0 and 2, used by both reduction steps below.
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_srli_si128(x1, 8);
  x1 = _mm_xor_si128(x1, x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kK5K0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kPoly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  // After the Barrett step the result sits in 32-bit word 1.
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// x^(2048+32) and x^(2048-32) mod P: each 512-bit lane folds over the four lanes of a step.
alignas(16) const uint64_t kFold2048[2] = {0x011542778a, 0x01322d1430};

// Unaligned 64-byte load, so buf needs no particular alignment.
ZELVO_TARGET_VPCLMUL inline __m512i Load512(const uint8_t* p) { return _mm512_loadu_si512(p); }

// acc.low * k.low ^ acc.high * k.high ^ data, in each 128-bit lane.
ZELVO_TARGET_VPCLMUL inline __m512i Fold512(__m512i acc, __m512i k, __m512i data) {
  // Truth table 0x96 is the three-way xor, so both products and the data combine in one
  // instruction.
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, k, 0x00),
                                   _mm512_clmulepi64_epi128(acc, k, 0x11), data, 0x96);
}

// Four 512-bit accumulators take 256 bytes per step; needs at least 256 bytes and a multiple
// of 16.
ZELVO_TARGET_VPCLMUL uint32_t FoldVpclmul(uint32_t crc, const uint8_t* buf, size_t len) {
  // z0 to z3 hold bytes 0 to 255 in stream order, each as four 128-bit lanes.
  __m512i z0 = Load512(buf), z1 = Load512(buf + 64), z2 = Load512(buf + 128),
          z3 = Load512(buf + 192);
  // Zero-extended so the register touches only the first four bytes of z0.
  z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  buf += 256;
  len -= 256;
  // The same 128-bit constant in each of the four lanes, so every lane moves 256 bytes per step.
  const __m512i k2048 =
      _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(kFold2048)));
  while (len >= 256) {
    z0 = Fold512(z0, k2048, Load512(buf));
    z1 = Fold512(z1, k2048, Load512(buf + 64));
    z2 = Fold512(z2, k2048, Load512(buf + 128));
    z3 = Fold512(z3, k2048, Load512(buf + 192));
    buf += 256;
    len -= 256;
  }
  // kK1K2 moves by 64 bytes, the distance between consecutive accumulators, so z0 folds into z1,
  // then into z2 and z3, leaving the last 64 bytes' worth in z3.
  const __m512i k512 =
      _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(kK1K2)));
  z1 = Fold512(z0, k512, z1);
  z2 = Fold512(z1, k512, z2);
  z3 = Fold512(z2, k512, z3);
  // Lane 0 of z3 is earliest in the stream, matching FinishFold's x1-first order.
  return FinishFold(_mm512_extracti32x4_epi32(z3, 0), _mm512_extracti32x4_epi32(z3, 1),
                    _mm512_extracti32x4_epi32(z3, 2), _mm512_extracti32x4_epi32(z3, 3), buf, len);
}

// For n = 300, folded = 288: FoldVpclmul takes 256, its FinishFold the next 32 in two blocks, and
// SliceBy8 the last 12 (eight at once, then four by table).
uint32_t Vpclmul(uint32_t crc, const uint8_t* p, size_t n) {
  // Below 256 bytes FoldVpclmul's precondition fails, so the whole buffer goes to SliceBy8 rather
  // than the 64-byte fold.
  if (n >= 256) {
    const size_t folded = n & ~static_cast<size_t>(15);
    crc = FoldVpclmul(crc, p, folded);
    p += folded;
    n -= folded;
  }
  return SliceBy8(crc, p, n);
}

// Requires the same six features that ZELVO_TARGET_VPCLMUL enables; other compilers report none.
bool HasVpclmul() {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1") &&
         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq");
#else
  return false;
#endif
}

// For n = 100, folded = 96: FoldPclmul takes 64, FinishFold two blocks of 16, and SliceBy8 the
// last 4.
uint32_t Pclmul(uint32_t crc, const uint8_t* p, size_t n) {
  if (n >= 64) {
    const size_t folded = n & ~static_cast<size_t>(15);
    crc = FoldPclmul(crc, p, folded);
    p += folded;
    n -= folded;
  }
  return SliceBy8(crc, p, n);
}

bool HasPclmul() {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#else
  return false;
#endif
}
#endif

}  // namespace

// Listed from slowest to fastest; BestCrc32Kind relies on that order by taking the last entry.
std::vector<Crc32Kind> AvailableCrc32Kinds() {
  std::vector<Crc32Kind> kinds = {Crc32Kind::kTable, Crc32Kind::kSliceBy8};
#ifdef ZELVO_CRC_X86
  if (HasPclmul()) kinds.push_back(Crc32Kind::kPclmul);
  if (HasVpclmul()) kinds.push_back(Crc32Kind::kVpclmul);
#endif
  return kinds;
}

Crc32Kind BestCrc32Kind() {
  // A function-local static, so feature detection runs once, on the first call.
  static const Crc32Kind best = AvailableCrc32Kinds().back();
  return best;
}

uint32_t UpdateWith(Crc32Kind kind, uint32_t crc_register, const void* data, size_t length) {
  // Null data or zero length returns the register before any kind runs.
  if (!data || length == 0) return crc_register;
  const auto* p = static_cast<const uint8_t*>(data);
  switch (kind) {
    case Crc32Kind::kTable:
      return ByTable(crc_register, p, length);
#ifdef ZELVO_CRC_X86
    case Crc32Kind::kPclmul:
      return Pclmul(crc_register, p, length);
    case Crc32Kind::kVpclmul:
      return Vpclmul(crc_register, p, length);
#endif
    // Covers kSliceBy8 and, on non-x86 builds, the carry-less kinds too, which then also use
    // slice-by-8.
    default:
      return SliceBy8(crc_register, p, length);
  }
}

}  // namespace crc32_detail

// Neither inverts the register nor seeds it, so calls over consecutive pieces chain to the same
// value as one call over the whole.
uint32_t UpdateCRC32(uint32_t crc_register, const void* data, size_t length) {
  return crc32_detail::UpdateWith(crc32_detail::BestCrc32Kind(), crc_register, data, length);
}

std::optional<uint32_t> FileCRC32(const std::string& file_name, std::string* error) {
  // Read-only, regular files only: a device or a FIFO is refused at once instead of read forever.
  zelvo::io::InputFile file;
  // The reason text comes from InputFile, and the file name is added to it.
  if (!file.Open(file_name)) {
    if (error) *error = "Cannot read file \"" + file_name + "\": " + file.error().reason;
    return std::nullopt;
  }
  constexpr size_t kBlock = 64 * 1024;
  auto buffer = std::make_unique<uint8_t[]>(kBlock);
  // The standard all-ones start; with the inversion at the end, an empty file gives ~FFFFFFFF = 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (;;) {
    const auto got = file.Read(buffer.get(), kBlock);
    if (!got) {
      if (error) *error = "Cannot read file \"" + file_name + "\": " + file.error().reason;
      return std::nullopt;
    }
    // A read of zero bytes marks the end of the file.
    if (*got == 0) break;
    crc = UpdateCRC32(crc, buffer.get(), *got);
  }
  return ~crc;
}
