// The firmware file search against reading the file with cat and against grep, on the shared
// random file and on a 1 GiB one, and the case-insensitive search against the exact one.
#include <filesystem>
#include <string>

#include "bench/bench.h"
#include "editor/search/find_in_file.h"

namespace {

// One search as the window runs it, progress callback included; checks the result.
double TimeSearch(const std::string& file, int64_t expected, const std::string& pattern,
                  uint8_t mode) {
  int32_t found = -1;
  const double seconds = bench::Seconds([&] {
    found = SearchEngine.FindInFile(file, pattern, 0, mode, [](int64_t, int64_t) { return true; });
  });
  bench::Check(found == expected, "search in " + file + " found " + std::to_string(found) +
                                      " instead of " + std::to_string(expected));
  return seconds;
}

// The signature at the very end of a random file.
double TimeSignature(const std::string& file, uint64_t size) {
  return TimeSearch(file, static_cast<int64_t>(size) - 6, bench::kSignatureHex, kSearchHex);
}

// Runs the two sides in an order that alternates by round; returns anchor time / our time.
double Ratio(const bench::Context& ctx, const std::function<double()>& ours,
             const std::function<double()>& anchor) {
  double ours_s, anchor_s;
  if (ctx.round % 2 == 0) {
    ours_s = ours();
    anchor_s = anchor();
  } else {
    anchor_s = anchor();
    ours_s = ours();
  }
  return anchor_s / ours_s;
}

}  // namespace

ZELVO_BENCHMARK(find_in_file_vs_cat, [](const bench::Context& ctx) {
  return Ratio(
      ctx, [&] { return TimeSignature(ctx.random_file, ctx.random_size); },
      [&] {
        return bench::RunChild({"cat", ctx.random_file}, false);
      });
});

ZELVO_BENCHMARK(find_in_file_vs_grep, [](const bench::Context& ctx) {
  return Ratio(
      ctx, [&] { return TimeSignature(ctx.random_file, ctx.random_size); },
      [&] {
        // grep stops early when it writes to /dev/null, so its output goes to a pipe.
        return bench::RunChild(
            {"grep", "-zobUaP", "\\x7f\\x40\\x7e\\x01\\x80\\x0a", ctx.random_file}, true,
            {"LC_ALL=C"});
      });
});

// The word before the signature, in the other letter case: its first and last bytes are letters,
// so every candidate passes the case-folding compare.
ZELVO_BENCHMARK(find_in_file_nocase_vs_exact, [](const bench::Context& ctx) {
  const int64_t at = static_cast<int64_t>(ctx.random_size) - 12;
  return Ratio(
      ctx, [&] { return TimeSearch(ctx.random_file, at, "sensor", kSearchTextNoCase); },
      [&] { return TimeSearch(ctx.random_file, at, bench::kTailWord, kSearchText); });
});

// A file four times the default one, made for this benchmark and removed after its last round.
ZELVO_BENCHMARK(find_in_file_1g_vs_cat, [](const bench::Context& ctx) {
  constexpr uint64_t kSize = uint64_t{1} << 30;
  const std::string file = ctx.temp_dir + "/random_1g.bin";
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    bench::MakeRandomFile(file, kSize);
    bench::RunChild({"cat", file}, false);  // warm the page cache
  }
  const double ratio = Ratio(
      ctx, [&] { return TimeSignature(file, kSize); },
      [&] {
        return bench::RunChild({"cat", file}, false);
      });
  if (ctx.round + 1 >= ctx.rounds) std::filesystem::remove(file, error);
  return ratio;
});
