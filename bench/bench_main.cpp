// zelvo_bench [--rounds N] [--size-mib N] [--only NAME]; ZELVO_BENCH_VERBOSE=1 prints every round.
// Prints "ratio NAME MEDIAN MIN MAX" per benchmark (see bench.h).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>

#include "bench/bench.h"

extern char** environ;

namespace bench {

// A function-local static is built on first use, so ZELVO_BENCHMARK initializers in other files
// can register before main, whatever order their files are initialized in.
std::vector<Benchmark>& Registry() {
  static std::vector<Benchmark> registry;
  return registry;
}

bool Register(std::string name, RoundFn fn, bool first_round_apart) {
  Registry().push_back({std::move(name), std::move(fn), first_round_apart});
  return true;
}

double Seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

double RunChild(const std::vector<std::string>& argv, bool to_pipe,
                const std::vector<std::string>& env) {
  // The child gets this process's environment with `env` appended after it.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Copied so data() yields the non-const char* that posix_spawnp's argument array needs.
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (to_pipe) {
    Check(pipe(fds) == 0, "pipe failed");
    // The dup2 runs first and then both original ends close, so in the child only stdout refers to
    // the pipe.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int status = 0;
  const double seconds = Seconds([&] {
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    Check(rc == 0, "cannot start " + argv[0] + ": " + std::strerror(rc));
    if (to_pipe) {
      // The parent drops its write end first because read returns 0 only once no write end is
      // open; otherwise the drain loop would never end.
      close(fds[1]);
      char buffer[65536];
      while (read(fds[0], buffer, sizeof buffer) > 0) {
      }
      close(fds[0]);
    }
    waitpid(pid, &status, 0);
  });
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero exit or a death by signal throws, and only after the time was taken.
  Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, argv[0] + " failed");
  return seconds;
}

// An xorshift generator with a fixed seed, so equal sizes give equal files. With 256 MiB the body
// is 268435456 - 12 = 268435444 bytes: 255 full 1 MiB blocks, then a last write of 1048564 bytes,
// then the 12-byte tail.
void MakeRandomFile(const std::string& path, uint64_t size) {
  const std::string tail = std::string(kTailWord) + "\x7F\x40\x7E\x01\x80\x0A";
  Check(size >= tail.size(), "a random file needs room for its tail");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block(1 << 17);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t written = 0;
  const uint64_t body = size - tail.size();
  while (out && written < body) {
    for (auto& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const uint64_t n = std::min<uint64_t>(body - written, block.size() * 8);
    // The words' bytes go out as they lie in memory, so the file follows the machine's byte order.
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  out.close();
  Check(!out.fail(), "cannot write " + path);
}

namespace {

// An even count averages the middle two, so 1, 4, 2, 3 gives (2 + 3) / 2 = 2.5. Callers here
// always pass at least one value.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  int rounds = 7;
  uint64_t size_mib = 256;
  std::string only;
  // Flags are read in pairs, and a trailing flag without a value is ignored. atoi gives 0 for a
  // non-number, which is clamped to 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--rounds")
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--size-mib")
      size_mib = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--only")
      only = argv[i + 1];
  }
  std::string dir_template =
      (std::filesystem::temp_directory_path() / "zelvo_bench_XXXXXX").string();
  if (!mkdtemp(dir_template.data())) {
    std::perror("zelvo_bench: mkdtemp");
    return 1;
  }
  bench::Context ctx;
  ctx.temp_dir = dir_template;
  ctx.random_file = ctx.temp_dir + "/random.bin";
  ctx.random_size = size_mib * 1024 * 1024;
  ctx.rounds = rounds;
  int rc = 0;
  try {
    bench::MakeRandomFile(ctx.random_file, ctx.random_size);
    bench::RunChild({"cat", ctx.random_file}, false);  // warm the page cache
    std::map<std::string, std::vector<double>> ratios;
    // Every selected benchmark runs once per round before the next round starts, which spreads
    // slow drift of the machine over all of them.
    for (int r = 0; r < rounds; ++r) {
      ctx.round = r;
      for (const auto& b : bench::Registry()) {
        if (!only.empty() && b.name != only) continue;
        ratios[b.name].push_back(b.round(ctx));
        // Only presence is tested, so any value, even 0, turns the per-round lines on.
        if (std::getenv("ZELVO_BENCH_VERBOSE"))
          std::fprintf(stderr, "round %d %s %.3f\n", r, b.name.c_str(), ratios[b.name].back());
      }
    }
    // Walks the registry, not the map, so lines follow registration order.
    for (const auto& b : bench::Registry()) {
      if (!ratios.count(b.name)) continue;
      std::vector<double> v = ratios[b.name];
      std::optional<double> first;
      // With 7 rounds the first line holds round 0 and the ratio line covers the other 6; a single
      // round is not split.
      if (b.first_round_apart && v.size() > 1) {
        first = v.front();
        v.erase(v.begin());
      }
      std::printf("ratio %s %.3f %.3f %.3f\n", b.name.c_str(), bench::Median(v),
                  *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
      if (first) std::printf("first %s %.3f\n", b.name.c_str(), *first);
    }
  } catch (const std::exception& e) {
    // Any failure ends all remaining rounds, and since printing follows the loop, no ratio line is
    // printed.
    std::fprintf(stderr, "zelvo_bench: %s\n", e.what());
    rc = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(ctx.temp_dir, ec);
  return rc;
}
