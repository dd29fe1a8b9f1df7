#include "editor/search/find_in_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "common/text/cp1251.h"
#include "editor/search/chunk_matcher.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::TempDir;

const std::string kResolutionBytes("\x7F\x40\x7E\x01\x80\x0A", 6);

// Filler that never contains the byte 0x7F, so placed patterns are the only matches.
std::string Filler(size_t size, uint32_t seed = 7) {
  std::string out(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : out) c = static_cast<char>(rng() % 0x7F);
  return out;
}

std::string Placed(size_t size, const std::string& pattern, std::vector<size_t> offsets) {
  std::string out = Filler(size);
  for (size_t at : offsets) out.replace(at, pattern.size(), pattern);
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

int32_t Find(const std::string& file, std::string_view pattern, uint8_t mode, uint32_t start = 0) {
  return SearchEngine.FindInFile(file, pattern, start, mode, nullptr);
}

TEST(KeepHexDigits, KeepsOnlyHexDigitsInOrderAndCase) {
  EXPECT_EQ(SearchEngine.KeepHexDigits("$7F-40,7e:01 8x0 0A\xC0"), "7F407e01800A");
  EXPECT_EQ(SearchEngine.KeepHexDigits("xyz"), "");
}

TEST(FileSizeByName, MissingFileAndFolderCountAsZero) {
  TempDir dir;
  EXPECT_EQ(SearchEngine.FileSizeByName(dir.Write("f.bin", std::string(12345, 'a'))), 12345);
  EXPECT_EQ(SearchEngine.FileSizeByName(dir.File("none.bin")), 0);
  EXPECT_EQ(SearchEngine.FileSizeByName(dir.path().string()), 0);
  EXPECT_EQ(SearchEngine.FileSizeByName(""), 0);
}

TEST(FindInFile, InvalidArgumentsGiveMinusOne) {
  TempDir dir;
  const std::string file = dir.Write("f.bin", Placed(5000, kResolutionBytes, {100}));
  const std::string empty = dir.Write("empty.bin", "");
  struct Case {
    std::string name;
    std::string pattern;
    int mode;
  } cases[] = {
      {"", "7F407E01800A", 1},
      {file, "7F407E01800A", 0},
      {file, "7F407E01800A", 4},
      {dir.File("missing.bin"), "7F407E01800A", 1},
      {empty, "7F407E01800A", 1},
      {dir.path().string(), "7F", 1},
      {file, "", 1},
      {file, "xyz", 1},
      {file, "7", 1},
      {file, "", 2},
      {file, "", 3},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(SearchEngine.FindInFile(c.name, c.pattern, 0, static_cast<uint8_t>(c.mode), nullptr,
                                      &error),
              -1)
        << c.name << " / " << c.pattern << " / " << c.mode;
    EXPECT_EQ(error, "") << "no io error expected for " << c.name;
  }
}

TEST(FindInFile, HexSpellingsSearchTheSameBytes) {
  TempDir dir;
  std::string content = Placed(20000, kResolutionBytes, {3000});
  content[1234] = '\xAB';  // the single byte of the pattern "ABC"
  const std::string file = dir.Write("f.bin", content);
  for (const char* text :
       {"7F 40 7E 01 80 0A", "7f407e01800a", "7F-40,7E:01 80 0A", "$7F407E01800A0"}) {
    EXPECT_EQ(Find(file, text, kSearchHex), 3000) << text;
  }
  EXPECT_EQ(Find(file, "ABC", kSearchHex), 1234);
}

TEST(FindInFile, PositionsAroundChunkBordersAndTheEnd) {
  struct Case {
    size_t file_size;
    std::vector<size_t> placed;
    uint32_t start;
    int32_t expected;
  } cases[] = {
      {20000, {8190}, 0, 8190},                      // spans the first chunk border
      {20000, {8186}, 0, 8186},                      // ends exactly at the border
      {20000, {8187}, 0, 8187},                      // decided in the second chunk
      {20000, {2 * 8192 - 6 - 3}, 0, 2 * 8192 - 9},  // spans the second border
      {20000, {19994}, 0, 19994},                    // the last bytes of the file
      {8192, {8186}, 0, 8186},                       // the last bytes of a one-chunk file
      {6, {0}, 0, 0},                                // a file that is just the pattern
      {20000, {500, 9000}, 0, 500},                  // the lower of two
      {20000, {500, 9000}, 501, 9000},               // start just above the first
      {20000, {500, 9000}, 500, 500},                // start on the first
      {20000, {500}, 19999, -1},
      {20000, {500}, 20000, -1},        // start at the size
      {20000, {500}, 4000000000u, -1},  // start far beyond
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string file = dir.Write("f.bin", Placed(c.file_size, kResolutionBytes, c.placed));
    EXPECT_EQ(Find(file, "7F407E01800A", kSearchHex, c.start), c.expected)
        << "size " << c.file_size << " at " << c.placed[0] << " start " << c.start;
    // A text search of the same bytes agrees.
    EXPECT_EQ(Find(file, kResolutionBytes, kSearchText, c.start), c.expected);
  }
}

TEST(FindInFile, FileEndingInAPartOfThePatternHasNoMatch) {
  TempDir dir;
  const std::string file = dir.Write("f.bin", Filler(10000) + kResolutionBytes.substr(0, 5));
  EXPECT_EQ(Find(file, "7F407E01800A", kSearchHex), -1);
  EXPECT_EQ(Find(file, "7F407E0180", kSearchHex), 10000);
}

TEST(FindInFile, TextModesAndWindows1251CaseFolding) {
  TempDir dir;
  // "abc", then "ПРОШИВКА" in upper case and "Ёлка" in Windows-1251.
  std::string content = Filler(30000);
  content.replace(100, 3, "abc");
  content.replace(9000, 8, "\xCF\xD0\xCE\xD8\xC8\xC2\xCA\xC0");
  content.replace(20000, 4, "\xA8\xEB\xEA\xE0");
  content.replace(25000, 6, "SENSOR");
  const std::string file = dir.Write("f.bin", content);
  struct Case {
    const char* pattern;
    uint8_t mode;
    int32_t expected;
  } cases[] = {
      {"Abc", kSearchText, -1},
      {"Abc", kSearchTextNoCase, 100},
      {"abc", kSearchText, 100},
      {"\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0", kSearchText, -1},          // "прошивка"
      {"\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0", kSearchTextNoCase, 9000},  // folds to "ПРОШИВКА"
      {"\xB8\xCB\xCA\xC0", kSearchTextNoCase, 20000},                 // "ёЛКА" finds "Ёлка"
      {"sensor", kSearchTextNoCase, 25000},
      {"SENSOR", kSearchText, 25000},
      {"SENSOR", kSearchHex, -1},  // only the digit E, dropped as odd
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(file, c.pattern, c.mode), c.expected) << c.pattern << " mode " << int(c.mode);
  }
}

TEST(FindInFile, PatternsAboveAThousandBytesAreRejected) {
  TempDir dir;
  std::string pattern(1001, '\0');
  for (size_t k = 0; k < pattern.size(); ++k) pattern[k] = static_cast<char>(0x80 + k % 64);
  std::string content = Filler(40000);
  content.replace(12000, pattern.size(), pattern);
  const std::string file = dir.Write("f.bin", content);
  EXPECT_EQ(Find(file, pattern.substr(0, 1000), kSearchText), 12000);
  EXPECT_EQ(Find(file, ToHex(pattern.substr(0, 1000)), kSearchHex), 12000);
  EXPECT_EQ(Find(file, pattern, kSearchText), -1);
  EXPECT_EQ(Find(file, pattern, kSearchTextNoCase), -1);
  EXPECT_EQ(Find(file, ToHex(pattern), kSearchHex), -1);
}

// The callback runs on every 101st chunk with the position just after that chunk; returning
// false ends the search with -1 before the chunk in hand is examined.
TEST(FindInFile, ProgressCadenceAndStop) {
  TempDir dir;
  const size_t stride = kSearchChunkSize - kResolutionBytes.size();  // chunks overlap by 6
  const size_t size = 6 + 350 * stride;
  const size_t in_chunk_101 = 100 * stride + 10;
  const std::string file = dir.Write("f.bin", Placed(size, kResolutionBytes, {size - 6}));

  std::vector<std::pair<int64_t, int64_t>> calls;
  auto record = [&](int64_t s, int64_t p) {
    calls.emplace_back(s, p);
    return true;
  };
  EXPECT_EQ(SearchEngine.FindInFile(file, "7F407E01800A", 0, kSearchHex, record),
            static_cast<int32_t>(size - 6));
  ASSERT_EQ(calls.size(), 3u);  // chunks 101, 202 and 303 of 350
  for (size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k].first, static_cast<int64_t>(size));
    EXPECT_EQ(calls[k].second, static_cast<int64_t>(6 + 101 * (k + 1) * stride));
  }

  // Stopping at the first report hides a match inside the chunk just read.
  const std::string file2 = dir.Write("g.bin", Placed(size, kResolutionBytes, {in_chunk_101}));
  int reports = 0;
  auto stop = [&](int64_t, int64_t) {
    ++reports;
    return false;
  };
  EXPECT_EQ(SearchEngine.FindInFile(file2, "7F407E01800A", 0, kSearchHex, stop), -1);
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(SearchEngine.FindInFile(file2, "7F407E01800A", 0, kSearchHex, record),
            static_cast<int32_t>(in_chunk_101));
}

#ifndef _WIN32  // Windows has no unreadable mode bits
TEST(FindInFile, UnreadableFileReportsTheFileAndReason) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  const std::string file = dir.Write("locked.bin", Placed(100, kResolutionBytes, {10}));
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  std::string error;
  EXPECT_EQ(SearchEngine.FindInFile(file, "7F407E01800A", 0, kSearchHex, nullptr, &error), -1);
  EXPECT_NE(error.find(file), std::string::npos) << error;
  EXPECT_NE(error.find("ermission"), std::string::npos) << error;
}
#endif

// The plain definition: the first p >= start where every pattern byte matches.
int64_t ReferenceFind(const std::string& hay, const std::string& upper, const std::string& lower,
                      size_t start) {
  for (size_t p = start; p + upper.size() <= hay.size(); ++p) {
    bool ok = true;
    for (size_t k = 0; k < upper.size() && ok; ++k)
      ok = hay[p + k] == upper[k] || hay[p + k] == lower[k];
    if (ok) return static_cast<int64_t>(p);
  }
  return -1;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(text::UpperCp1251(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(text::LowerCp1251(static_cast<unsigned char>(c)));
  return s;
}

TEST(FindInFile, AgreesWithAPlainSearchOnRandomFiles) {
  TempDir dir;
  std::mt19937 rng(20240611);
  // A small alphabet with both cases of Latin and Cyrillic letters makes many near-matches.
  const std::string alphabet = "aAbB\xE0\xC0\xFF\xDF\x7F\x0A";
  for (int round = 0; round < 120; ++round) {
    const size_t size = 1 + rng() % (3 * kSearchChunkSize);
    std::string hay(size, '\0');
    for (char& c : hay) c = alphabet[rng() % alphabet.size()];
    const std::string file = dir.Write("r.bin", hay);
    const size_t length = 1 + rng() % (round % 3 == 0 ? 40 : 6);
    std::string pattern(length, '\0');
    if (rng() % 2 && size >= length) {
      pattern = hay.substr(rng() % (size - length + 1), length);
    } else {
      for (char& c : pattern) c = alphabet[rng() % alphabet.size()];
    }
    const auto start = static_cast<uint32_t>(rng() % 4 == 0 ? rng() % (size + 10) : 0);
    const uint8_t mode = static_cast<uint8_t>(1 + rng() % 3);
    int64_t expected;
    int32_t got;
    if (mode == kSearchHex) {
      expected = ReferenceFind(hay, pattern, pattern, start);
      got = Find(file, ToHex(pattern), mode, start);
    } else if (mode == kSearchText) {
      expected = ReferenceFind(hay, pattern, pattern, start);
      got = Find(file, pattern, mode, start);
    } else {
      expected = ReferenceFind(hay, Upper(pattern), Lower(pattern), start);
      got = Find(file, pattern, mode, start);
    }
    ASSERT_EQ(got, expected) << "round " << round << " size " << size << " length " << length
                             << " mode " << int(mode) << " start " << start;
  }
}

// What a search returns and the progress calls it made.
struct SearchRun {
  int32_t result = -1;
  std::vector<std::pair<int64_t, int64_t>> calls;
  bool operator==(const SearchRun&) const = default;
};

void PrintTo(const SearchRun& run, std::ostream* out) {
  *out << "result " << run.result << ", calls";
  for (const auto& [size, position] : run.calls) *out << " (" << size << ", " << position << ")";
}

// The search as it was first written, on the file's bytes in memory: chunks of 8 KiB, each after
// the first starting the pattern length before the end of the one before, the callback after
// every 101st chunk is read and before it is examined. The callback says stop at call number
// `stop_at` (never when 0).
SearchRun ReferenceChunks(const std::string& hay, const std::string& upper,
                          const std::string& lower, uint32_t start, size_t stop_at) {
  SearchRun run;
  const auto size = static_cast<int64_t>(hay.size());
  const auto length = static_cast<int64_t>(upper.size());
  int64_t position = start;
  int64_t chunk_start = start;
  int counter = 0;
  while (position < size) {
    if (position - length > chunk_start) position -= length;
    const int64_t got = std::min<int64_t>(kSearchChunkSize, size - position);
    chunk_start = position;
    position += got;
    if (++counter >= kChunksPerProgress) {
      counter = 0;
      run.calls.emplace_back(size, position);
      if (run.calls.size() == stop_at) return run;
    }
    for (int64_t p = chunk_start; p + length <= position; ++p) {
      int64_t k = 0;
      while (k < length && (hay[p + k] == upper[k] || hay[p + k] == lower[k])) ++k;
      if (k == length) {
        run.result = static_cast<int32_t>(p);
        return run;
      }
    }
  }
  return run;
}

// Block reads give the results and progress calls of 8 KiB chunks, whatever the file, pattern,
// mode, start offset, block size and moment of stopping.
TEST(FindInFile, BlocksBehaveAsTheChunksDidOnRandomFiles) {
  TempDir dir;
  std::mt19937 rng(2026);
  const std::string small_alphabet = "aAbB\xE0\xC0\xFF\xDF\x7F\x0A";
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int rounds_with_calls = 0;
  int rounds_found = 0;
  for (int round = 0; round < 160; ++round) {
    // Small files of near-matches, and files of many blocks that reach several progress calls.
    const bool large = round % 3 == 0;
    const size_t size = large ? (700 << 10) + pick(2 << 20) : 1 + pick(40000);
    std::string hay(size, '\0');
    for (char& c : hay) {
      c = large ? static_cast<char>(rng()) : small_alphabet[pick(small_alphabet.size())];
    }
    const size_t length = std::min(size, 1 + pick(pick(4) == 0 ? kMaxPatternBytes : 12));
    std::string pattern(length, '\0');
    for (char& c : pattern) c = small_alphabet[pick(small_alphabet.size())];
    const uint8_t mode = static_cast<uint8_t>(1 + round % 3);
    const std::string upper = mode == kSearchTextNoCase ? Upper(pattern) : pattern;
    const std::string lower = mode == kSearchTextNoCase ? Lower(pattern) : pattern;
    const uint32_t start = pick(3) ? 0 : static_cast<uint32_t>(pick(size + 20));
    // Copies of the pattern (in mixed case for the case-free mode) that end within two bytes of
    // a block border or of the end of a chunk (one with a progress call or next to one above all),
    // or anywhere.
    for (int copies = static_cast<int>(pick(4)); copies > 0; --copies) {
      const size_t chunk =
          pick(2) ? kChunksPerProgress * (1 + pick(3)) + pick(3) - 1 : 1 + pick(400);
      const size_t chunk_end = start + kSearchChunkSize + (kSearchChunkSize - length) * (chunk - 1);
      const size_t border = pick(2) ? kSearchBlockSize * (1 + pick(12)) : chunk_end;
      const size_t end = pick(4) ? border + pick(5) - 2 : length + pick(size);
      if (end < length || end > size) continue;
      for (size_t k = 0; k < length; ++k) hay[end - length + k] = pick(2) ? upper[k] : lower[k];
    }
    const std::string file = dir.Write("r.bin", hay);
    const size_t stop_at = pick(3) ? 0 : 1 + pick(3);
    const std::string typed = mode == kSearchHex ? ToHex(pattern) : pattern;

    const SearchRun expected = ReferenceChunks(hay, upper, lower, start, stop_at);
    const size_t small_block = std::vector<size_t>{1, 3, 999, 4096, 8191, 100000}[pick(6)];
    for (const size_t block : {kSearchBlockSize, small_block}) {
      if (size / block > 40000) continue;  // too many reads to wait for
      SearchRun got;
      std::string error;
      got.result = search_detail::FindInFileByBlocks(
          file, typed, start, mode,
          [&](int64_t s, int64_t p) {
            got.calls.emplace_back(s, p);
            return got.calls.size() != stop_at;
          },
          &error, block);
      ASSERT_EQ(got, expected) << "round " << round << " size " << size << " length " << length
                               << " mode " << int(mode) << " start " << start << " stop at "
                               << stop_at << " block " << block << " calls " << got.calls.size()
                               << " of " << expected.calls.size();
      EXPECT_EQ(error, "");
    }
    rounds_with_calls += !expected.calls.empty();
    rounds_found += expected.result >= 0;
  }
  // The random cases reached what they are for.
  EXPECT_GT(rounds_with_calls, 10);
  EXPECT_GT(rounds_found, 40);
}

// A match that ends just before, on or just after the end of a chunk with a progress call, or of
// the chunk before or after it: the calls up to the match's own chunk are made, and a stop in
// the last of them hides the match.
TEST(FindInFile, ProgressCallsUpToTheChunkOfTheMatch) {
  TempDir dir;
  const size_t length = kResolutionBytes.size();
  for (const uint32_t start : {0u, 12345u}) {
    for (const size_t chunk : {100, 101, 102, 201, 202}) {
      const size_t chunk_end = start + kSearchChunkSize + (kSearchChunkSize - length) * (chunk - 1);
      for (const size_t end : {chunk_end - 1, chunk_end, chunk_end + 1}) {
        const std::string hay = Placed(chunk_end + 5000, kResolutionBytes, {end - length});
        const std::string file = dir.Write("f.bin", hay);
        for (const size_t stop_at : {0, 1, 2}) {
          const SearchRun expected =
              ReferenceChunks(hay, kResolutionBytes, kResolutionBytes, start, stop_at);
          for (const size_t block : {kSearchBlockSize, size_t{4096}}) {
            SearchRun got;
            got.result = search_detail::FindInFileByBlocks(
                file, "7F407E01800A", start, kSearchHex,
                [&](int64_t s, int64_t p) {
                  got.calls.emplace_back(s, p);
                  return got.calls.size() != stop_at;
                },
                nullptr, block);
            EXPECT_EQ(got, expected) << "start " << start << " chunk " << chunk << " match end "
                                     << end << " stop at " << stop_at << " block " << block;
          }
        }
      }
    }
  }
}

TEST(ChunkMatcher, EveryMatcherAgreesWithThePlainSearch) {
  std::mt19937 rng(99);
  // Letters whose cases differ in one bit (x, Cyrillic a) and in more (Cyrillic short u, je),
  // and a byte without cases.
  const std::string alphabet =
      "xXyY\xE0\xC0\xA1\xA2\xA3\xBC"
      "7";
  for (int round = 0; round < 3000; ++round) {
    const size_t size = rng() % 600;  // several steps of the widest vector loop
    std::string hay(size, '\0');
    for (char& c : hay) c = alphabet[rng() % alphabet.size()];
    std::string pattern(1 + rng() % 5, '\0');
    for (char& c : pattern) c = alphabet[rng() % alphabet.size()];
    const bool fold = round % 2;
    const std::string upper = fold ? Upper(pattern) : pattern;
    const std::string lower = fold ? Lower(pattern) : pattern;
    const search_detail::PreparedPattern prepared{reinterpret_cast<const uint8_t*>(upper.data()),
                                                  reinterpret_cast<const uint8_t*>(lower.data()),
                                                  pattern.size(), fold};
    const int64_t expected = ReferenceFind(hay, upper, lower, 0);
    for (auto kind : search_detail::AvailableMatchers()) {
      ASSERT_EQ(search_detail::FindInChunk(kind, reinterpret_cast<const uint8_t*>(hay.data()),
                                           hay.size(), prepared),
                expected)
          << "matcher " << int(kind) << " round " << round;
    }
  }
}

}  // namespace
