// A fresh folder per test, removed at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` ('/' between its folders) in the folder, with the system's separators,
  // UTF-8 (as our code takes paths) on every system.
  std::string File(std::string_view name) const;
  std::string Write(std::string_view name, std::string_view bytes) const;
  // `head`, then zeros up to `size` bytes that are never written: a file of gigabytes costs no
  // disk where the system keeps sparse files.
  std::string WriteSized(std::string_view name, std::string_view head, uint64_t size) const;
  std::string Read(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// `path` with each '/' turned into the separator of the paths our code builds ('\' on
// Windows): what a path that the code joined looks like.
std::string NativeSeparators(std::string path);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace testing_support
