// Names outside ASCII through every edge where our code opens files. On Windows a narrow path is
// read in the ANSI code page: such a file would fail to open, or be made under a garbled name
// that still reads back, so each case also finds its file in the folder under its real name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/io/checked_io.h"
#include "common/text/cp1251.h"
#include "testing/temp_dir.h"

namespace zelvo::io {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The names in the folder, as UTF-8.
std::vector<std::string> Listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(Utf8Path(entry.path().filename()));
  }
  return names;
}

struct NameCase {
  const char* what;
  std::string name;  // UTF-8
};

std::vector<NameCase> Names() {
  return {
      {"Cyrillic typed in the window", "прошивка.bin"},
      // A resource name of files.ini, which is Windows-1251: "Логотип.res".
      {"Windows-1251 from a firmware's list",
       text::Cp1251ToUtf8("\xCB\xEE\xE3\xEE\xF2\xE8\xEF.res")},
      {"outside both code pages", "画像 ünï.bin"},
  };
}

TEST(NonAsciiNames, EveryOpeningEdgeUsesTheRealName) {
  for (const NameCase& c : Names()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File(c.name);
    const std::string bytes("\x00\x01\r\n\x1a end", 9);

    IoError error;
    ASSERT_TRUE(ReplaceFile(path, bytes, &error)) << error.Text();
    EXPECT_EQ(Listing(dir), std::vector<std::string>{c.name});
    EXPECT_EQ(KindOf(path), PathKind::kRegular);

    auto whole = ReadWholeFile(path, kNoSizeLimit, &error);
    ASSERT_TRUE(whole) << error.Text();
    EXPECT_EQ(std::string(whole->begin(), whole->end()), bytes);

    InputFile in;
    ASSERT_TRUE(in.Open(path)) << in.error().Text();
    EXPECT_EQ(in.size(), bytes.size());
    in.Close();

    // Binary mode: no line ends changed, no stop at ^Z.
    std::FILE* f = OpenStdio(path, "rb");
    ASSERT_NE(f, nullptr);
    std::string read(64, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), f));
    std::fclose(f);
    EXPECT_EQ(read, bytes);

    // A file made through OpenStdio lands under its real name too.
    const std::string second = dir.File("2-" + c.name);
    f = OpenStdio(second, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(KindOf(second), PathKind::kRegular);
    EXPECT_TRUE(fs::exists(dir.path() / NativePath("2-" + c.name)));
  }
}

TEST(NonAsciiNames, NativePathAndUtf8PathAreInverse) {
  for (const NameCase& c : Names()) {
    SCOPED_TRACE(c.what);
    const std::string path = "folder/" + c.name;
    EXPECT_EQ(Utf8Path(NativePath(path)), path);
    EXPECT_EQ(Utf8Path(NativePath(path).filename()), c.name);
  }
}

}  // namespace
}  // namespace zelvo::io
