/*
 * Tests the INI helpers inside a temporary folder made the current directory, since the helpers
 * resolve folder names against it. The tests cover folder creation on read, and case-insensitive
 * matching of section and key on write while other lines and CRLF endings are kept. They also
 * cover path joining with and without a trailing separator, and failure when a plain file blocks
 * the folder.
 */
#include "editor/shell/ini_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace {

class IniAccessTest : public ::testing::Test {
 protected:
  // TearDown restores the previous directory before dir_ is destroyed, since members outlive
  // TearDown, so the temp folder is never the current directory while it is being removed.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  testing_support::TempDir dir_;
  std::filesystem::path saved_;
};

TEST_F(IniAccessTest, ReadFromMissingFolderCreatesItAndGivesDefault) {
  EXPECT_EQ(ReadIniString("Language", "English.ini", "Global", "Button12", ""), "");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "Language"));
}

TEST_F(IniAccessTest, WriteKeepsForeignLinesAndReadsBackTrimmed) {
  std::filesystem::create_directory("Config");
  testing_support::WriteFileBytes("Config/Config.txt",
                                  "; hint line\r\n[Config]\r\nno equals\r\nSET A = 1 ;\r\n");
  // "config" and "set a" match the existing "[Config]" and "SET A" regardless of case. The matched
  // line is rewritten with the new key spelling, the unparsable "no equals" line stays, and the
  // new "SET B" is appended at the section's end.
  ASSERT_TRUE(WriteIniString("Config", "Config.txt", "config", "set a", " 7 ;"));
  ASSERT_TRUE(WriteIniString("Config", "Config.txt", "Config", "SET B", " 2 ;"));
  EXPECT_EQ(testing_support::ReadFileBytes("Config/Config.txt"),
            "; hint line\r\n[Config]\r\nno equals\r\nset a= 7 ;\r\nSET B= 2 ;\r\n");
  // Reading trims the value's leading space: " 7 ;" comes back as "7 ;".
  EXPECT_EQ(ReadIniString("Config", "Config.txt", "CONFIG", "SET A", ""), "7 ;");
}

TEST_F(IniAccessTest, FolderNameEndingInSeparatorIsUsedAsIs) {
  EXPECT_EQ(IniFilePath("Language/", "a.ini"), "Language/a.ini");
  EXPECT_EQ(IniFilePath("Language", "a.ini"), testing_support::NativeSeparators("Language/a.ini"));
}

TEST_F(IniAccessTest, WriteIntoFolderThatCannotBeCreatedFails) {
  // A plain file named Config makes creating the folder fail, so the write must return false and
  // fill in the system's reason.
  testing_support::WriteFileBytes("Config", "a plain file in the way");
  std::string error;
  EXPECT_FALSE(WriteIniString("Config", "Config.txt", "Config", "SET A", " 1 ;", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
