// The benchmark program's registry and helpers. A benchmark is a name and a function that runs
// one round - our code and its anchor side by side - and returns our throughput divided by the
// anchor's. The program runs every benchmark once per round, interleaved, and prints the median
// of the per-round ratios with their smallest and largest as "ratio NAME MEDIAN MIN MAX". A
// benchmark whose first round pays for first touches reports that round apart as
// "first NAME VALUE" and its ratio line over the later rounds.
//
// To add one, put a source file into bench/ (and its CMakeLists.txt) with
//   ZELVO_BENCHMARK(my_name_vs_anchor, [](const bench::Context& ctx) { ... return ratio; });
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Context {
  std::string temp_dir;     // a folder for the benchmarks' own files, removed at the end
  std::string random_file;  // random bytes, warm in the page cache; see MakeRandomFile
  uint64_t random_size = 0;
  int round = 0;   // 0, 1, ...; benchmarks alternate which side runs first by it
  int rounds = 1;  // how many rounds this run has
};

// The resolution signature 7F 40 7E 01 80 0A, and the word that random files hold just before it.
inline constexpr char kSignatureHex[] = "7F407E01800A";
inline constexpr char kTailWord[] = "SENSOR";

// Writes `size` bytes (at least 12) of random bytes from a fixed seed to `path`, ending in the
// tail word and then the signature: the only places where either occurs. Throws on failure.
void MakeRandomFile(const std::string& path, uint64_t size);

using RoundFn = std::function<double(const Context&)>;

struct Benchmark {
  std::string name;
  RoundFn round;
  bool first_round_apart = false;
};

std::vector<Benchmark>& Registry();
bool Register(std::string name, RoundFn fn, bool first_round_apart = false);

// Wall time of `fn` in seconds.
double Seconds(const std::function<void()>& fn);

// Runs a program (no shell) and waits for it; wall time in seconds from start to exit. Its
// standard output goes to /dev/null, or, with `to_pipe`, to a pipe that this process drains.
// `env` entries ("NAME=value") are added to the environment. Throws on a failure to start or a
// failing exit (grep's 1, "no match", counts as failing too).
double RunChild(const std::vector<std::string>& argv, bool to_pipe,
                const std::vector<std::string>& env = {});

// Throws std::runtime_error with `what` unless `ok`: a benchmark that computes a wrong result
// measures nothing.
void Check(bool ok, const std::string& what);

}  // namespace bench

#define ZELVO_BENCH_CAT2(a, b) a##b
#define ZELVO_BENCH_CAT(a, b) ZELVO_BENCH_CAT2(a, b)
#define ZELVO_BENCHMARK(name, ...) \
  static const bool ZELVO_BENCH_CAT(kRegistered_, name) = ::bench::Register(#name, __VA_ARGS__)
#define ZELVO_BENCHMARK_FIRST_ROUND_APART(name, ...)      \
  static const bool ZELVO_BENCH_CAT(kRegistered_, name) = \
      ::bench::Register(#name, __VA_ARGS__, true)
