// Raw dump to BRN conversion against dd copying the same file.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/bench.h"
#include "bench/quiet_services.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/dialog_services.h"
#include "testing/raw_dump_builder.h"

extern char** environ;

namespace bench {
namespace brn {

constexpr uint64_t kDumpSize = uint64_t{256} << 20;

// A dump of exactly kDumpSize bytes: the image fills what the sections leave.
bool WriteDump(const std::string& path) {
  ostrel::brn_fixture::RawDumpParts sections;
  for (uint16_t id = 0; id < 40; ++id) {
    auto bytes = ostrel::brn_fixture::PatternBytes(64 * 1024 + id, id);
    (id % 2 ? sections.section1 : sections.section2).push_back({id, std::move(bytes)});
  }
  const std::string tail = ostrel::brn_fixture::BuildRawDump(sections).substr(4);
  const uint64_t image_size = kDumpSize - 4 - tail.size();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string length;
  ostrel::brn_fixture::AppendBe(&length, image_size, 4);
  out << length;
  const std::string block = ostrel::brn_fixture::PatternBytes(1 << 20, 99);
  for (uint64_t left = image_size; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << tail;
  return static_cast<bool>(out);
}

// Seconds taken by `dd if=raw of=out bs=64K conv=fsync`, or a negative value when dd fails. The
// conversion puts its file on the disk before it renames it into place, so dd does as well.
double TimeDd(const std::string& raw, const std::string& out) {
  std::vector<std::string> args = {"dd",     "if=" + raw,  "of=" + out,
                                   "bs=64K", "conv=fsync", "status=none"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeConvert(const std::string& raw, const std::string& out) {
  QuietServices services;
  const auto start = std::chrono::steady_clock::now();
  if (ostrel::ConvertRawToBrn(raw, out, 256, services) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace brn
}  // namespace bench

namespace {

// The dump is written once per run into the bench's folder; each round copies it with dd and
// converts it, both reading it from the page cache and writing a fresh file. Each side deletes
// its own output just before it writes it, so the kernel's work of freeing the old file falls on
// that side and not on whichever runs next.
ZELVO_BENCHMARK(brn_convert_vs_dd, [](const bench::Context& ctx) {
  namespace fs = std::filesystem;
  const std::string raw = (fs::path(ctx.temp_dir) / "brn_bench.raw").string();
  const std::string dd_out = (fs::path(ctx.temp_dir) / "brn_bench.dd").string();
  const std::string brn_out = (fs::path(ctx.temp_dir) / "brn_bench.brn").string();
  static bool written = false;
  if (!written) {
    bench::Check(bench::brn::WriteDump(raw), "cannot write " + raw);
    written = true;
    // Warm-up: the dump in cache, both sides paged in.
    bench::brn::TimeDd(raw, dd_out);
    bench::brn::TimeConvert(raw, brn_out);
  }
  auto run_dd = [&] {
    std::error_code ec;
    fs::remove(dd_out, ec);
    return bench::brn::TimeDd(raw, dd_out);
  };
  auto run_convert = [&] {
    std::error_code ec;
    fs::remove(brn_out, ec);
    return bench::brn::TimeConvert(raw, brn_out);
  };
  // The side that writes first pays for the page cache's clean-up of the last round, so each
  // round runs both orders (dd, ours, ours, dd) and compares the sums.
  const double dd_first = run_dd();
  const double ours_second = run_convert();
  const double ours_first = run_convert();
  const double dd_second = run_dd();
  const double dd = dd_first + dd_second;
  const double ours = ours_first + ours_second;
  bench::Check(dd > 0 && ours > 0, "dd or the conversion failed");
  return dd / ours;
});

}  // namespace
