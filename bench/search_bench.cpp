// The firmware file search against reading the file with cat and against grep, and the
// case-insensitive search against the exact one.
#include <string>

#include "bench/bench.h"
#include "editor/search/find_in_file.h"

namespace {

const std::string kSignatureHex = "7F407E01800A";
const std::string kSignatureBytes("\x7F\x40\x7E\x01\x80\x0A", 6);

// One search as the window runs it, progress callback included; checks the result.
double TimeSearch(const bench::Context& ctx, const std::string& pattern, uint8_t mode) {
  int32_t found = -1;
  const double seconds = bench::Seconds([&] {
    found = SearchEngine.FindInFile(ctx.random_file, pattern, 0, mode,
                                    [](int64_t, int64_t) { return true; });
  });
  bench::Check(found == static_cast<int32_t>(ctx.random_size - 6),
               "search found " + std::to_string(found));
  return seconds;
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
      ctx, [&] { return TimeSearch(ctx, kSignatureHex, kSearchHex); },
      [&] {
        return bench::RunChild({"cat", ctx.random_file}, false);
      });
});

ZELVO_BENCHMARK(find_in_file_vs_grep, [](const bench::Context& ctx) {
  return Ratio(
      ctx, [&] { return TimeSearch(ctx, kSignatureHex, kSearchHex); },
      [&] {
        // grep stops early when it writes to /dev/null, so its output goes to a pipe.
        return bench::RunChild(
            {"grep", "-zobUaP", "\\x7f\\x40\\x7e\\x01\\x80\\x0a", ctx.random_file}, true,
            {"LC_ALL=C"});
      });
});

ZELVO_BENCHMARK(find_in_file_nocase_vs_exact, [](const bench::Context& ctx) {
  return Ratio(
      ctx, [&] { return TimeSearch(ctx, kSignatureBytes, kSearchTextNoCase); },
      [&] { return TimeSearch(ctx, kSignatureHex, kSearchHex); });
});
