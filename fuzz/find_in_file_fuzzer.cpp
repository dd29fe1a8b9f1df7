// The firmware search on hostile patterns and files: FindInFile and every chunk matcher agree
// with a plain byte-by-byte find, whatever the size of the blocks read. The data is repeated up to
// 64 KiB so that matches cross many block borders.
#include <string>
#include <vector>

#include "common/text/cp1251.h"
#include "editor/search/chunk_matcher.h"
#include "editor/search/find_in_file.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a position of the pattern accepts: one byte, or both letter cases of it.
struct Want {
  uint8_t a;
  uint8_t b;
};

std::vector<Want> ReferencePattern(const std::string& text, uint8_t mode) {
  std::vector<Want> want;
  if (mode == kSearchHex) {
    std::string digits;
    for (char c : text) {
      if (HexValue(c) >= 0) digits.push_back(c);
    }
    for (size_t k = 0; k + 1 < digits.size(); k += 2) {
      const auto v = static_cast<uint8_t>(HexValue(digits[k]) * 16 + HexValue(digits[k + 1]));
      want.push_back({v, v});
    }
  } else {
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (mode == kSearchTextNoCase) {
        want.push_back({text::UpperCp1251(c), text::LowerCp1251(c)});
      } else {
        want.push_back({c, c});
      }
    }
  }
  return want;
}

int64_t ReferenceFind(const std::string& data, const std::vector<Want>& want, uint64_t start) {
  if (want.empty() || want.size() > kMaxPatternBytes) return -1;
  for (uint64_t i = start; i + want.size() <= data.size(); ++i) {
    size_t k = 0;
    while (k < want.size()) {
      const auto c = static_cast<uint8_t>(data[i + k]);
      if (c != want[k].a && c != want[k].b) break;
      ++k;
    }
    if (k == want.size()) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  fuzz::InputReader in(input, size);
  const uint8_t mode = in.U8();
  const uint32_t start = in.U16() | (in.Bool() ? 0x80000000u : 0u);
  const uint8_t repeat = in.U8();
  const std::string pattern = in.Part();
  const std::string piece = in.Rest();
  std::string data;
  for (int i = 0; i <= repeat && data.size() + piece.size() <= 64 * 1024; ++i) data += piece;

  const auto path = (fuzz::ScratchDir() / "image.bin").string();
  fuzz::WriteFile(path, data);
  const bool valid_mode = mode >= kSearchHex && mode <= kSearchTextNoCase;
  const auto want = ReferencePattern(pattern, valid_mode ? mode : uint8_t{kSearchText});
  const int64_t expected = valid_mode && !data.empty() ? ReferenceFind(data, want, start) : -1;
  std::string io_error;
  const int32_t found = SearchEngine.FindInFile(
      path, pattern, start, mode, [](int64_t, int64_t) { return true; }, &io_error);
  FUZZ_CHECK(found == expected);
  FUZZ_CHECK(io_error.empty());
  // Small blocks put many block borders into the data.
  const size_t block = 1 + (repeat * 977u + pattern.size()) % 5000;
  FUZZ_CHECK(search_detail::FindInFileByBlocks(path, pattern, start, mode, nullptr, &io_error,
                                               block) == expected);
  FUZZ_CHECK(io_error.empty());

  // Every matcher on the data held in memory.
  if (want.empty() || want.size() > kMaxPatternBytes) return 0;
  std::vector<uint8_t> upper, lower;
  bool fold = false;
  for (const auto& w : want) {
    upper.push_back(w.a);
    lower.push_back(w.b);
    fold = fold || w.a != w.b;
  }
  const search_detail::PreparedPattern prepared{upper.data(), lower.data(), upper.size(), fold};
  const int64_t first = ReferenceFind(data, want, 0);
  for (auto kind : search_detail::AvailableMatchers()) {
    // An exact copy, so that a read past the end is caught.
    std::vector<uint8_t> chunk(data.begin(), data.end());
    FUZZ_CHECK(search_detail::FindInChunk(kind, chunk.data(), chunk.size(), prepared) == first);
  }
  return 0;
}
