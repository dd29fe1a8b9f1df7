// What the fuzzers share: a failed property aborts (libFuzzer then saves the input), a scratch
// folder per process, file helpers and a UTF-8 check.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include "common/text/utf8.h"

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace fuzz {

namespace fs = std::filesystem;

// A private folder for this process, removed when it ends.
inline const fs::path& ScratchDir() {
  static const fs::path dir = [] {
#ifdef _WIN32
    // No mkdtemp: a random name that create_directory makes only when it is new.
    std::random_device random;
    fs::path pattern;
    for (int attempt = 0; attempt < 100 && pattern.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() /
          ("zelvo_fuzz_" + std::to_string(random()) + std::to_string(random()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) pattern = candidate;
    }
    if (pattern.empty()) std::abort();
#else
    std::string pattern = (fs::temp_directory_path() / "zelvo_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
#endif
    static const fs::path made = pattern;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return made;
  }();
  return dir;
}

// `name` below the scratch folder, emptied and created anew.
inline fs::path FreshDir(const std::string& name) {
  const fs::path dir = ScratchDir() / name;
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);
  return dir;
}

// Makes `dir` the current folder for one run and goes back after it (libFuzzer reads its corpus
// by relative paths between runs).
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const fs::path& dir) : back_(fs::current_path()) {
    std::error_code ec;
    fs::current_path(dir, ec);
    FUZZ_CHECK(!ec);
  }
  ~ScopedWorkingDir() {
    std::error_code ec;
    fs::current_path(back_, ec);
    FUZZ_CHECK(!ec);
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  fs::path back_;
};

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `root`, relative to it, symbolic links not followed.
inline std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    entries.insert(fs::relative(it->path(), root).generic_string());
  }
  return entries;
}

inline bool IsValidUtf8(std::string_view s) { return text::IsValidUtf8(s); }

}  // namespace fuzz
