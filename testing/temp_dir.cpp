/*
 * Makes a fresh, uniquely named folder under the system's temporary directory when constructed and
 * removes it with all its contents when destroyed. File turns a '/'-separated name into a path
 * inside that folder, Write and Read go through File, and WriteSized goes through Write. Every
 * path string is taken and given as UTF-8 and converted through std::u8string, so the same test
 * code reaches the same files on every system. ReadFileBytes and WriteFileBytes move whole files
 * in binary mode, with no newline translation.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testing_support {

namespace {

// Paths in tests are UTF-8, as everywhere in our code; on Windows a std::string path would be
// taken in the ANSI code page.
std::filesystem::path PathOf(const std::string& utf8) {
  // Copying the bytes into a std::u8string makes the path constructor decode them as UTF-8 rather
  // than in the system's narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, made with create_directory, which fails on an existing one.
  std::random_device random;
  // Up to 100 random names are tried; the loop stops at the first one created, because path_ is
  // then no longer empty. The error_code keeps a clash with an existing name from throwing.
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() /
                           ("zelvo_test_" + std::to_string(random()) + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvo_test_XXXXXX").string();
  // mkdtemp replaces the six X's in the buffer itself and creates the folder, so pattern already
  // holds the final name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are added first so that remove_all can still enter and delete folders a test made
  // read-only. Both calls take an error_code, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const {
  // u8string gives UTF-8 on every system, which is then copied back byte for byte into a
  // std::string.
  const auto text = (path_ / PathOf(NativeSeparators(std::string(name)))).u8string();
  return std::string(text.begin(), text.end());
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string p = File(name);
  WriteFileBytes(p, bytes);
  return p;
}

std::string TempDir::WriteSized(std::string_view name, std::string_view head, uint64_t size) const {
  const std::string path = Write(name, head);
  // The file grows with zeros past `head`; a `size` smaller than `head` cuts the head short
  // instead.
  std::filesystem::resize_file(PathOf(path), size);
  return path;
}

std::string TempDir::Read(std::string_view name) const { return ReadFileBytes(File(name)); }

std::string NativeSeparators(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

std::string ReadFileBytes(const std::string& path) {
  // When the file cannot be opened, the iterators meet at once and the result is an empty string.
  std::ifstream in(PathOf(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // trunc drops whatever the file held before, so the file ends up holding exactly `bytes`.
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_support
