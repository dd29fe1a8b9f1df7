#include "bench/brn_convert_bench.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "flasher/brn/brn_convert.h"
#include "flasher/brn/raw_dump_builder.h"
#include "flasher/dialog_services.h"

extern char** environ;

namespace bench {
namespace {

constexpr uint64_t kDumpSize = uint64_t{256} << 20;

// The conversion's log lines and boxes go nowhere while it is timed.
class QuietDialogs : public platform::Dialogs {
 public:
  platform::Answer MessageBox(const std::string&, const std::string&, platform::Icon,
                              platform::Buttons) override {
    return platform::Answer::kOk;
  }
  std::optional<std::string> OpenFile(const FileRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

class QuietServices : public ostrel::DialogServices {
 public:
  void AddLog(const std::string&) override {}
  void ClearLog() override {}
  void SetStatusText(const std::string&) override {}
  void EnableButtons(bool) override {}
  void Repaint() override {}
  void SetCaption(const std::string&) override {}
  std::array<uint16_t, 4> ProductVersion() const override { return {0, 0, 0, 0}; }
  platform::Dialogs& Dialogs() override { return dialogs_; }

 private:
  QuietDialogs dialogs_;
};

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

// Seconds taken by `dd if=raw of=out bs=64K`, or a negative value when dd fails.
double TimeDd(const std::string& raw, const std::string& out) {
  std::vector<std::string> args = {"dd", "if=" + raw, "of=" + out, "bs=64K", "status=none"};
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

}  // namespace

double BrnConvertVsDdRatio(const std::string& work_dir, int rounds) {
  namespace fs = std::filesystem;
  const std::string raw = (fs::path(work_dir) / "brn_bench.raw").string();
  const std::string dd_out = (fs::path(work_dir) / "brn_bench.dd").string();
  const std::string brn_out = (fs::path(work_dir) / "brn_bench.brn").string();
  auto cleanup = [&] {
    std::error_code ec;
    for (const auto& p : {raw, dd_out, brn_out}) fs::remove(p, ec);
  };
  if (rounds < 1 || !WriteDump(raw)) {
    cleanup();
    return -1;
  }
  // Both read the dump from the page cache and write a fresh file each time.
  auto run_dd = [&] {
    std::error_code ec;
    fs::remove(dd_out, ec);
    return TimeDd(raw, dd_out);
  };
  auto run_convert = [&] {
    std::error_code ec;
    fs::remove(brn_out, ec);
    return TimeConvert(raw, brn_out);
  };
  run_dd();
  run_convert();  // warm-up: the dump in cache, both programs paged in
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double dd = 0;
    double ours = 0;
    if (round % 2 == 0) {
      dd = run_dd();
      ours = run_convert();
    } else {
      ours = run_convert();
      dd = run_dd();
    }
    if (dd <= 0 || ours <= 0) {
      cleanup();
      return -1;
    }
    ratios.push_back(dd / ours);
  }
  cleanup();
  std::sort(ratios.begin(), ratios.end());
  const size_t mid = ratios.size() / 2;
  return ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
}

}  // namespace bench
