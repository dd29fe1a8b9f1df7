// Reading a Config.txt of 32 MiB (a card's file grown by a broken writer, say) against a budget
// of one second: the read, the values of every setting the tab shows, as the window's Read does.
// Above 1 the read fits the budget.
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench.h"
#include "editor/config_txt/config_txt.h"

namespace {

// 32 MiB of the tab's settings written over and over with comment lines between them; the first
// values are the ones a read takes.
std::string WriteBigConfig(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / "Config.txt").string();
  std::string text = "[Config]\r\n";
  int round = 0;
  while (text.size() < 32u * 1024 * 1024) {
    for (const auto& setting : config_txt::Settings()) {
      text.append(setting.key).append("= ").append(std::to_string(round % 7)).append(" ;\r\n");
      text.append("; a comment line the camera's own writer left behind\r\n");
    }
    ++round;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  bench::Check(!out.fail(), "cannot write " + path);
  return path;
}

}  // namespace

ZELVO_BENCHMARK(config_txt_32m_read_vs_1s, [](const bench::Context& ctx) {
  static const std::string path = WriteBigConfig(ctx.temp_dir);
  size_t found = 0;
  const double seconds = bench::Seconds([&] {
    std::string error;
    const auto values = config_txt::LoadValues(path, &error);
    bench::Check(values.has_value(), "cannot read " + path + ": " + error);
    for (const auto& setting : config_txt::Settings()) {
      found += values->Cleaned(setting.key).empty() ? 0 : 1;
    }
  });
  bench::Check(found == config_txt::Settings().size(), "a setting of the file was not read");
  return 1.0 / seconds;
});
