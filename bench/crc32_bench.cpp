// FileCRC32 against zlib's crc32 over the same file, both reading 64 KiB blocks.
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "bench/bench.h"
#include "editor/functions/firmware_info_crc32.h"

namespace {

uint32_t ZlibFileCrc(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  bench::Check(f != nullptr, "cannot open " + path);
  // Unbuffered, so stdio keeps no buffer of its own between the file and the 64 KiB block.
  std::setvbuf(f, nullptr, _IONBF, 0);
  constexpr size_t kBlock = 64 * 1024;
  auto buffer = std::make_unique<unsigned char[]>(kBlock);
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t got;
  while ((got = std::fread(buffer.get(), 1, kBlock, f)) > 0) {
    crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
  }
  std::fclose(f);
  return static_cast<uint32_t>(crc);
}

}  // namespace

ZELVO_BENCHMARK(crc32_vs_zlib, [](const bench::Context& ctx) {
  // They start unequal, so the Check passes only when both sides stored the same value; a failed
  // FileCRC32 gives 0.
  uint32_t ours = 0, theirs = 1;
  auto run_ours = [&] {
    return bench::Seconds([&] { ours = FileCRC32(ctx.random_file).value_or(0); });
  };
  auto run_zlib = [&] { return bench::Seconds([&] { theirs = ZlibFileCrc(ctx.random_file); }); };
  double ours_s, zlib_s;
  // The order alternates with the round's parity so neither side always runs first; a result above
  // 1 means ours was faster.
  if (ctx.round % 2 == 0) {
    ours_s = run_ours();
    zlib_s = run_zlib();
  } else {
    zlib_s = run_zlib();
    ours_s = run_ours();
  }
  bench::Check(ours == theirs, "CRC-32 differs from zlib's");
  return zlib_s / ours_s;
});
