/*
 * Checks the INI rules on documents parsed from literal bytes, then the profile functions and the
 * size bound on real files in a temporary folder.
 */
#include "common/ini/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace ini {
namespace {

// The first entry has blanks around both key and value and is the one that counts; the later
// "KEY=second" is never read.
TEST(IniDocumentTest, ReadsFirstTrimmedValueCaseInsensitively) {
  auto doc = IniDocument::Parse(
      "; comment\r\n[Other]\r\nKey=other\r\n[Main]\r\n  kEy  =  first value  \r\nKEY=second\r\n");
  EXPECT_EQ(doc.Get("main", "key"), "first value");
  EXPECT_EQ(doc.Get("MAIN", "Key"), "first value");
  EXPECT_EQ(doc.Get("Other", "key"), "other");
  EXPECT_EQ(doc.Get("Main", "missing"), std::nullopt);
  EXPECT_EQ(doc.Get("Nowhere", "key"), std::nullopt);
}

TEST(IniDocumentTest, SectionRunsToNextSectionLine) {
  // "A=top" lies before any header and belongs to no section. [S] ends at [T], so C is not in S,
  // and the line without '=' is neither an entry nor a key.
  auto doc = IniDocument::Parse("A=top\n[S]\nno equals here\nB=1\n[T]\nC=2\n");
  EXPECT_EQ(doc.Get("S", "C"), std::nullopt);
  EXPECT_EQ(doc.Get("S", "B"), "1");
  EXPECT_EQ(doc.Get("T", "C"), "2");
  EXPECT_EQ(doc.Keys("S"), (std::vector<std::string>{"B"}));
}

TEST(IniDocumentTest, ByteOrderMarkIsNoPartOfTheFirstSectionAndSurvivesAWrite) {
  auto doc = IniDocument::Parse("\xEF\xBB\xBF[Q960]\r\nCoreAddressQ960=0x20000\r\n");
  EXPECT_TRUE(doc.HasSection("Q960"));
  EXPECT_EQ(doc.Get("Q960", "CoreAddressQ960"), "0x20000");
  // The byte-order mark is written back first, and the new entry copies the "\r\n" of the file's
  // first line.
  doc.Set("Q960", "FwFile", "fw.brn");
  EXPECT_EQ(doc.Serialize(), "\xEF\xBB\xBF[Q960]\r\nCoreAddressQ960=0x20000\r\nFwFile=fw.brn\r\n");
  // A mark anywhere else is text like any other.
  EXPECT_FALSE(IniDocument::Parse("\n\xEF\xBB\xBF[Q960]\n").HasSection("Q960"));
}

TEST(IniDocumentTest, WriteReplacesOnlyTheEntryLine) {
  const std::string before =
      "; hint\r\n[S]\r\nplain line\r\n Key = old \r\nkey=dup\r\n[T]\r\nX=1\r\n";
  auto doc = IniDocument::Parse(before);
  // The first "Key" line is rewritten with the caller's spelling and untrimmed value; the
  // duplicate "key=dup" stays untouched.
  doc.Set("s", "KEY", " new ");
  EXPECT_EQ(doc.Serialize(),
            "; hint\r\n[S]\r\nplain line\r\nKEY= new \r\nkey=dup\r\n[T]\r\nX=1\r\n");
  EXPECT_EQ(doc.Get("S", "key"), "new");
}

TEST(IniDocumentTest, WriteAppendsKeyAtEndOfSectionAndMissingSectionAtEndOfFile) {
  // B goes above the blank line that separates S from T. The last line "X=1" has no end, so it
  // gets "\r\n" before the appended [U].
  auto doc = IniDocument::Parse("[S]\r\nA=1\r\n\r\n[T]\r\nX=1");
  doc.Set("S", "B", "2");
  doc.Set("U", "C", "3");
  EXPECT_EQ(doc.Serialize(), "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nX=1\r\n[U]\r\nC=3\r\n");
}

TEST(IniDocumentTest, KeepsLineEndsOfTheFile) {
  auto doc = IniDocument::Parse("[S]\nA=1\n");
  doc.Set("S", "B", "2");
  EXPECT_EQ(doc.Serialize(), "[S]\nA=1\nB=2\n");
  // With no line end to copy, new lines end in "\r\n".
  auto empty = IniDocument::Parse("");
  empty.Set("S", "A", "1");
  EXPECT_EQ(empty.Serialize(), "[S]\r\nA=1\r\n");
}

TEST(IniDocumentTest, BinaryGarbageNeverBreaksParsing) {
  std::string junk;
  // The 2048 bytes come from (i * 37) & 0xFF, so they contain line ends and brackets at arbitrary
  // places; an entry set into them must still read back.
  for (int i = 0; i < 2048; ++i) junk.push_back(static_cast<char>((i * 37) & 0xFF));
  auto doc = IniDocument::Parse(junk);
  doc.Set("S", "K", "V");
  EXPECT_EQ(IniDocument::Parse(doc.Serialize()).Get("S", "K"), "V");
}

TEST(ProfileFileTest, MissingFileGivesDefaultsAndWriteCreatesIt) {
  testing_support::TempDir dir;
  const std::string path = dir.File("a.ini");
  EXPECT_EQ(GetProfileString(path, "S", "K", "dflt"), "dflt");
  EXPECT_EQ(GetProfileInt(path, "S", "K", 30), 30);
  std::string error;
  // The missing file is created holding only the new section and entry, with "\r\n" line ends.
  ASSERT_TRUE(WriteProfileString(path, "S", "K", "42", &error)) << error;
  EXPECT_EQ(GetProfileInt(path, "S", "K", 30), 42);
  EXPECT_EQ(dir.Read("a.ini"), "[S]\r\nK=42\r\n");
}

TEST(ProfileFileTest, IntegerValuesLikeThePlatformReader) {
  testing_support::TempDir dir;
  const std::string path =
      dir.Write("b.ini", "[S]\r\nA=70000\r\nB=-5\r\nC=12abc\r\nD=abc\r\nE=\r\nF=4294967295\r\n");
  EXPECT_EQ(GetProfileInt(path, "S", "A", 0), 70000);
  EXPECT_EQ(GetProfileInt(path, "S", "B", 0), -5);
  EXPECT_EQ(GetProfileInt(path, "S", "C", 0), 12);
  EXPECT_EQ(GetProfileInt(path, "S", "D", 7), 0);
  EXPECT_EQ(GetProfileInt(path, "S", "E", 7), 0);
  EXPECT_EQ(GetProfileInt(path, "S", "F", 0), -1);
}

TEST(ProfileFileTest, FailedWriteLeavesFileAndReportsReason) {
  testing_support::TempDir dir;
  std::string error;
  // The folder does not exist, so no working file can be created beside the target and the reason
  // is reported.
  EXPECT_FALSE(WriteProfileString(dir.File("no/such/folder/x.ini"), "S", "K", "V", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ProfileFileTest, ADirectoryInPlaceOfTheFileIsReportedNotThrown) {
  testing_support::TempDir dir;
  const std::string path = dir.File("folder.ini");
  std::filesystem::create_directory(path);
  std::string error;
  EXPECT_EQ(ReadWholeFile(path, &error), std::nullopt);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(GetProfileString(path, "S", "K", "fallback"), "fallback");
  error.clear();
  // The path exists but cannot be read, so the write is refused and the directory is left in
  // place.
  EXPECT_FALSE(WriteProfileString(path, "S", "K", "V", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(IniValueTest, OnlyACommentBehindBlanksIsCutOff) {
  const struct {
    const char* value;
    const char* without;
  } cases[] = {
      {"4194304 ; DRAM base", "4194304"},
      {"0x400000\t;hex", "0x400000"},
      {"1   ;; two", "1"},
      {"4194304;DRAM", "4194304;DRAM"},  // no blank before ';': not a comment, stays no number
      {";all comment", ";all comment"},
      {"C:\\fw;x\\a.bin", "C:\\fw;x\\a.bin"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutComment(c.value), c.without) << c.value;
}

// Settings files are bounded: one just under the bound is read, one just over it is refused
// at once, unread (the files are sparse: the larger one costs no time), naming its size and
// the bound.
TEST(SettingsFileTest, AFileOverItsBoundIsRefusedWithItsSizeAndTheBound) {
  testing_support::TempDir dir;
  const std::string head = "[S]\r\nK=v\r\n";
  // The bound is exactly 1048576 bytes. A file of that size is read, and one byte more is refused.
  const std::string at_bound = dir.WriteSized("at.ini", head, kMaxIniFileSize);
  const std::string over = dir.WriteSized("over.ini", head, kMaxIniFileSize + 1);
  const std::string huge = dir.WriteSized("huge.ini", head, uint64_t{3} << 30);

  const SettingsFile read = ReadSettingsFile(at_bound);
  EXPECT_TRUE(read.readable());
  EXPECT_FALSE(read.missing);
  EXPECT_EQ(read.doc.Get("S", "K"), "v");
  EXPECT_EQ(GetProfileString(at_bound, "S", "K", "fallback"), "v");

  const struct {
    std::string path;
    std::string reason;
  } refused[] = {
      {over, "1048577 bytes (1.0 MiB), larger than 1048576 bytes (1 MiB), the most it may hold"},
      {huge, "3221225472 bytes (3 GiB), larger than 1048576 bytes (1 MiB), the most it may hold"},
  };
  for (const auto& c : refused) {
    const SettingsFile file = ReadSettingsFile(c.path);
    EXPECT_FALSE(file.readable());
    EXPECT_FALSE(file.missing);
    EXPECT_EQ(file.error, c.path + ": " + c.reason);
    EXPECT_EQ(GetProfileString(c.path, "S", "K", "fallback"), "fallback");
    // A write never replaces what it could not read with one key.
    std::string error;
    // The write fails on reading, so its error is the bare reason, without the path that
    // SettingsFile::error carries.
    EXPECT_FALSE(WriteProfileString(c.path, "S", "K", "w", &error));
    EXPECT_EQ(error, c.reason);
  }
  // The refused write left the over-size file at its old size.
  EXPECT_EQ(std::filesystem::file_size(over), kMaxIniFileSize + 1);

  // A missing file is no error: it is marked missing and still counts as readable.
  const SettingsFile missing = ReadSettingsFile(dir.File("none.ini"));
  EXPECT_TRUE(missing.missing);
  EXPECT_TRUE(missing.readable());
}

}  // namespace
}  // namespace ini
