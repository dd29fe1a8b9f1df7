// make_defaults DIR: the files an installed editor copies into the user's folder at its first
// start: Config/Config.txt with every setting at the start value of its field, written the
// way the editor's "Save" writes it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/config_txt/config_txt.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_defaults DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(argv[1]) / config_txt::kFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "make_defaults: %s: %s\n", folder.string().c_str(), ec.message().c_str());
    return 1;
  }
  // Made anew each time: a save keeps an older file's other lines.
  fs::remove(folder / config_txt::kTxtFile, ec);
  const auto& settings = config_txt::Settings();
  std::vector<std::string> numbers;
  for (const config_txt::Setting& s : settings) numbers.push_back(std::to_string(s.start));
  std::string error;
  const auto entries = config_txt::SettingEntries(settings, numbers, /*with_exit=*/true);
  if (!config_txt::SaveEntries((folder / config_txt::kTxtFile).string(), entries, &error)) {
    std::fprintf(stderr, "make_defaults: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
