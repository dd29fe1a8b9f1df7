#include "editor/config_txt/config_txt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "editor/config_txt/config_txt_content.h"
#include "testing/temp_dir.h"

namespace config_txt {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Runs each test inside a fresh folder, as the window does inside the program's folder.
class ConfigFolderTest : public ::testing::Test {
 protected:
  ConfigFolderTest() : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~ConfigFolderTest() override { std::filesystem::current_path(saved_); }

  static std::string TxtPath() { return std::string(kFolder) + "/" + kTxtFile; }
  static std::vector<std::string> StartNumbers() {
    std::vector<std::string> numbers;
    for (const Setting& s : Settings()) numbers.push_back(std::to_string(s.start));
    return numbers;
  }
  // Saves as the editor does: section line, settings and EXIT in one rewrite.
  static void SaveAll(const std::vector<std::string>& numbers) {
    std::string error;
    ASSERT_TRUE(EnsureFolder(&error)) << error;
    ASSERT_TRUE(SaveEntries(TxtPath(), SettingEntries(Settings(), numbers, true), &error)) << error;
  }
  // The cleaned value of `setting` in Config.txt, read as the tab reads it.
  static std::string Read(const Setting& setting) {
    std::string error;
    auto values = LoadValues(TxtPath(), &error);
    EXPECT_TRUE(values.has_value()) << error;
    return values ? values->Cleaned(setting.key) : "<unreadable>";
  }

 private:
  TempDir dir_;
  std::filesystem::path saved_;
};

std::vector<std::string> Lines(const std::string& crlf_text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = crlf_text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(crlf_text.substr(start, end - start));
  }
  EXPECT_EQ(start, crlf_text.size()) << "text after the last CR LF";
  return lines;
}

TEST(ConfigTableTest, FortyEightSettingsWithConsistentControlsItemsAndGroups) {
  const auto& settings = Settings();
  ASSERT_EQ(settings.size(), 48u);
  EXPECT_EQ(settings.front().key, "SET rtcYear");
  EXPECT_EQ(settings[5].key, "SET SleepTime");
  EXPECT_EQ(settings.back().key, "SET EnLedChgInd");
  std::set<std::string_view> keys, controls;
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::string(s.key));
    EXPECT_TRUE(keys.insert(s.key).second);
    EXPECT_TRUE(controls.insert(s.control).second);
    EXPECT_TRUE(s.key.starts_with("SET "));
    EXPECT_FALSE(s.label.empty());
    if (s.kind == Kind::kSpin) {
      EXPECT_TRUE(s.control.ends_with("Edit"));
      EXPECT_LE(s.min, s.start);
      EXPECT_LE(s.start, s.max);
      EXPECT_TRUE(s.items.empty());
    } else {
      EXPECT_TRUE(s.control.ends_with("ComboBox"));
      ASSERT_LT(s.start, static_cast<int>(s.items.size()));
      // The stored value is the index, and every item text begins with it.
      for (size_t i = 0; i < s.items.size(); ++i) {
        const std::string index = std::to_string(i);
        EXPECT_TRUE(s.items[i] == index || s.items[i].starts_with(index + "=")) << s.items[i];
      }
    }
  }
  EXPECT_EQ(settings[5].items.size(), 31u);  // "0=Выкл", then 1 to 30 minutes
  EXPECT_EQ(settings[6].items[0],
            "0=1280\xD1\x85"
            "720");  // Cyrillic letter, as on the camera

  // The ten groups cover the table in order without gaps.
  size_t next = 0;
  ASSERT_EQ(Groups().size(), 10u);
  for (const Group& g : Groups()) {
    EXPECT_EQ(g.first, next) << g.control;
    EXPECT_LE(g.first, g.last);
    next = g.last + 1;
  }
  EXPECT_EQ(next, settings.size());
  EXPECT_EQ(LabelName(settings[18]), "ACRecDstm_PauseLabel");
}

TEST(ConfigValueTest, WrittenAndReadValueTexts) {
  EXPECT_EQ(ValueText("1"), " 1 ;");
  EXPECT_EQ(ValueText("-1"), " -1 ;");
  EXPECT_EQ(ValueText(""), "  ;");
  EXPECT_EQ(CleanValue("5;"), "5");
  EXPECT_EQ(CleanValue(" 5 ;"), "5");
  EXPECT_EQ(CleanValue(" 1 2;;3 "), "123");
  EXPECT_EQ(CleanValue("  ;"), "");
}

TEST(ConfigValueTest, InterpretsCleanedValuesPerKind) {
  const Setting& year = Settings()[0];   // spin 1..99
  const Setting& sleep = Settings()[5];  // selector, 31 items
  using State = Loaded::State;
  struct Case {
    const Setting* setting;
    const char* cleaned;
    State state;
    int number;
  } cases[] = {
      {&sleep, "5", State::kNumber, 5},
      {&sleep, "0", State::kNumber, 0},
      {&sleep, "+30", State::kNumber, 30},
      {&sleep, "31", State::kNoItem, 31},
      {&sleep, "-1", State::kNoItem, -1},
      {&sleep, "", State::kNotANumber, 0},
      {&sleep, "abc", State::kNotANumber, 0},
      {&sleep, "5x", State::kNotANumber, 0},
      {&sleep, "0x5", State::kNotANumber, 0},
      {&sleep, "99999999999", State::kNotANumber, 0},
      {&sleep, "\xC4\xE0", State::kNotANumber, 0},
      {&year, "", State::kEmpty, 0},
      {&year, "12", State::kNumber, 12},
      {&year, "99", State::kNumber, 99},
      {&year, "1", State::kNumber, 1},
      // A spin value outside its range, or no number at all, stays as the file has it.
      {&year, "150", State::kAsWritten, 0},
      {&year, "0", State::kAsWritten, 0},
      {&year, "-2147483648", State::kAsWritten, 0},
      {&year, "1.5", State::kAsWritten, 0},
      {&year, "abc", State::kAsWritten, 0},
      // One sign only: a plus in front of a minus is not a number (it once read as -5).
      {&sleep, "+-5", State::kNotANumber, 0},
      {&year, "+-5", State::kAsWritten, 0},
      {&sleep, "++5", State::kNotANumber, 0},
      {&sleep, "+", State::kNotANumber, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting->key) + " '" + c.cleaned + "'");
    Loaded loaded = Interpret(*c.setting, c.cleaned);
    EXPECT_EQ(loaded.state, c.state);
    if (c.state == State::kNumber || c.state == State::kNoItem) {
      EXPECT_EQ(loaded.number, c.number);
    }
  }
}

TEST(ConfigSectionLineTest, InsertsOnlyWhenNoLineIsTheSectionLine) {
  struct Case {
    std::string in;
    bool has_section;
    std::string out;
  } cases[] = {
      {"", false, "[Config]\r\n"},
      {"a\nb", false, "[Config]\r\na\r\nb\r\n"},
      {"a\rb\r\n", false, "[Config]\r\na\r\nb\r\n"},
      {"a\r\n\r\nb\n\n", false, "[Config]\r\na\r\n\r\nb\r\n\r\n"},
      {"x\r\n[cONFIG]\r\ny", true, "x\r\n[cONFIG]\r\ny\r\n"},
      {"x\r[CONFIG]", true, "x\r\n[CONFIG]\r\n"},
      {" [Config]\n", false, "[Config]\r\n [Config]\r\n"},  // blanks count
      {"[Config] \n", false, "[Config]\r\n[Config] \r\n"},
      {"[Config]x", false, "[Config]\r\n[Config]x\r\n"},
      {"[Config]", true, "[Config]\r\n"},
      {std::string("bin\0ary\r", 8), false, std::string("[Config]\r\nbin\0ary\r\n", 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HasSectionLine(c.in), c.has_section);
    EXPECT_EQ(WithSectionLine(c.in), c.out);
  }
}

TEST_F(ConfigFolderTest, SaveIntoNoFolderCreatesSectionSettingsInOrderAndExit) {
  ASSERT_FALSE(std::filesystem::exists(kFolder));
  SaveAll(StartNumbers());
  const std::vector<std::string> lines = Lines(ReadFileBytes(TxtPath()));
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], "[Config]");
  EXPECT_EQ(lines[1], "SET rtcYear= 11 ;");
  EXPECT_EQ(lines[6], "SET SleepTime= 1 ;");
  for (size_t i = 0; i < Settings().size(); ++i) {
    const Setting& s = Settings()[i];
    EXPECT_EQ(lines[i + 1], std::string(s.key) + "= " + std::to_string(s.start) + " ;");
  }
  EXPECT_EQ(lines[49], "EXIT=1;");
}

TEST_F(ConfigFolderTest, SaveKeepsHintsUpdatesInPlaceAndAppendsMissing) {
  std::filesystem::create_directory(kFolder);
  WriteFileBytes(TxtPath(),
                 "; hints of the firmware\r\nSET VideoSize = 4 ;\r\n;second hint\n"
                 "SET rtcYear=20\rtrailing hint without end");
  std::vector<std::string> numbers = StartNumbers();
  numbers[6] = "1";  // VideoSize
  numbers[0] = "";   // an emptied spin field
  SaveAll(numbers);
  const std::vector<std::string> lines = Lines(ReadFileBytes(TxtPath()));
  ASSERT_EQ(lines.size(), 6u + 46u + 1u);
  EXPECT_EQ(lines[0], "[Config]");
  EXPECT_EQ(lines[1], "; hints of the firmware");
  EXPECT_EQ(lines[2], "SET VideoSize= 1 ;");
  EXPECT_EQ(lines[3], ";second hint");
  EXPECT_EQ(lines[4], "SET rtcYear=  ;");
  EXPECT_EQ(lines[5], "trailing hint without end");
  EXPECT_EQ(lines[6], "SET rtcMonth= 8 ;");  // missing settings follow, in table order
  EXPECT_EQ(lines[51], "SET EnLedChgInd= 0 ;");
  EXPECT_EQ(lines[52], "EXIT=1;");

  // Saving again changes nothing: every key is found in place.
  const std::string first = ReadFileBytes(TxtPath());
  SaveAll(numbers);
  EXPECT_EQ(ReadFileBytes(TxtPath()), first);
}

TEST_F(ConfigFolderTest, ReadsOnlyBelowTheSectionLineAndStripsBlanksAndSemicolons) {
  std::filesystem::create_directory(kFolder);
  const std::string file =
      "SET SleepTime= 7 ;\r\n[CONFIG]\r\nSET VideoSize=3;\r\nset stampmode = 1 ; \r\n"
      "SET AEMode=\r\n[Other]\r\nSET AWBMode=2\r\n";
  WriteFileBytes(TxtPath(), file);
  EXPECT_EQ(Read(Settings()[5]), "");  // above the section line
  EXPECT_EQ(Read(Settings()[6]), "3");
  EXPECT_EQ(Read(Settings()[7]), "1");
  EXPECT_EQ(Read(Settings()[9]), "");
  EXPECT_EQ(Read(Settings()[10]), "");        // another section
  EXPECT_EQ(ReadFileBytes(TxtPath()), file);  // reading never writes
}

TEST_F(ConfigFolderTest, ClockOnlyWriteTouchesOnlyTheBatFileAndFiveSettings) {
  std::string error;
  ASSERT_TRUE(EnsureFolder(&error));
  std::vector<std::string> numbers = {"11", "2", "3", "4", "5"};
  ASSERT_TRUE(SaveEntries(std::string(kFolder) + "/" + kBatFile,
                          SettingEntries(std::span(Settings()).first(kClockSettings), numbers,
                                         /*with_exit=*/false),
                          &error))
      << error;
  EXPECT_EQ(ReadFileBytes(std::string(kFolder) + "/" + kBatFile),
            "[Config]\r\nSET rtcYear= 11 ;\r\nSET rtcMonth= 2 ;\r\nSET rtcDay= 3 ;\r\n"
            "SET rtcHour= 4 ;\r\nSET rtcMinute= 5 ;\r\n");
  EXPECT_FALSE(std::filesystem::exists(TxtPath()));
}

// A byte-order mark in front of the section line: the line counts, the mark stays in front,
// and no second section line is added.
TEST_F(ConfigFolderTest, AByteOrderMarkIsNoPartOfTheSectionLine) {
  std::filesystem::create_directory(kFolder);
  WriteFileBytes(TxtPath(), "\xEF\xBB\xBF[Config]\r\nSET rtcYear= 5 ;\r\n");
  EXPECT_TRUE(HasSectionLine(ReadFileBytes(TxtPath())));
  EXPECT_EQ(Read(Settings()[0]), "5");
  std::vector<std::string> numbers = StartNumbers();
  numbers[0] = "6";
  SaveAll(numbers);
  const std::string saved = ReadFileBytes(TxtPath());
  EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF[Config]\r\nSET rtcYear= 6 ;\r\n")) << saved;
  EXPECT_EQ(saved.find("[Config]"), saved.rfind("[Config]"));
  // Without a section line the mark still stays first.
  EXPECT_EQ(WithSectionLine("\xEF\xBB\xBF"
                            "a"),
            "\xEF\xBB\xBF[Config]\r\na\r\n");
}

#ifndef _WIN32  // symbolic links and fork are POSIX
TEST_F(ConfigFolderTest, ASaveIsOneRewriteThatKeepsLinksAndRefusesReadOnlyFiles) {
  std::filesystem::create_directories(std::string(kFolder) + "/card");
  WriteFileBytes(std::string(kFolder) + "/card/real.txt", "SET rtcYear= 1 ;\r\n");
  std::filesystem::create_symlink("card/real.txt", TxtPath());
  SaveAll(StartNumbers());
  EXPECT_TRUE(std::filesystem::is_symlink(TxtPath()));
  EXPECT_TRUE(ReadFileBytes(std::string(kFolder) + "/card/real.txt")
                  .starts_with("[Config]\r\nSET rtcYear= 11 ;"));

  // A link out of the folder is not followed.
  std::filesystem::remove(TxtPath());
  std::filesystem::create_directory("elsewhere");
  WriteFileBytes("elsewhere/real.txt", "SET rtcYear= 1 ;\r\n");
  std::filesystem::create_symlink("../elsewhere/real.txt", TxtPath());
  std::string refused;
  EXPECT_FALSE(SaveEntries(TxtPath(), SettingEntries(Settings(), StartNumbers(), true), &refused));
  EXPECT_NE(refused.find("outside its folder"), std::string::npos) << refused;
  EXPECT_EQ(ReadFileBytes("elsewhere/real.txt"), "SET rtcYear= 1 ;\r\n");

  std::filesystem::remove(TxtPath());
  WriteFileBytes(TxtPath(), "SET rtcYear= 1 ;\r\n");
  ::chmod(TxtPath().c_str(), 0444);
  std::string error;
  EXPECT_FALSE(SaveEntries(TxtPath(), SettingEntries(Settings(), StartNumbers(), true), &error));
  EXPECT_NE(error.find("read-only"), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(TxtPath()), "SET rtcYear= 1 ;\r\n");
}
#endif

#ifndef _WIN32  // symbolic links and fork are POSIX
// Savers in several processes at once each change their own key: none of the changes is lost.
TEST_F(ConfigFolderTest, SavesAtTheSameTimeTakeTurns) {
  std::string error;
  ASSERT_TRUE(EnsureFolder(&error));
  WriteFileBytes(TxtPath(), "[Config]\r\n; hint\r\n");
  constexpr int kWriters = 8;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 0; round < 10; ++round) {
        const Entry entry{"KEY" + std::to_string(w), std::to_string(round)};
        // Each waits for the others as long as it takes, yielding instead of sleeping.
        const LockRetry patient{1 << 30, [] { std::this_thread::yield(); }};
        if (!SaveEntries(TxtPath(), std::span(&entry, 1), nullptr, patient)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto values = LoadValues(TxtPath(), &error);
  ASSERT_TRUE(values) << error;
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(values->Cleaned("KEY" + std::to_string(w)), "9");
}
#endif

#ifndef _WIN32  // symbolic links and flock on a folder are POSIX
// A save that finds the lock held waits a bounded number of pauses and then says so, with the
// file untouched; the lock is the one of the folder of the file that is really replaced.
TEST_F(ConfigFolderTest, ASaveWaitsForTheLockOfTheTargetsFolderABoundedTime) {
  const std::string card = std::string(kFolder) + "/card";
  std::filesystem::create_directories(card);
  WriteFileBytes(card + "/real.txt", "[Config]\r\n");
  std::filesystem::create_symlink("card/real.txt", TxtPath());
  const Entry entry{"KEY", " 1 ;"};

  // Another save holds the folder of the link itself: not the one that matters.
  const int config_lock = ::open(kFolder, O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(config_lock, LOCK_EX), 0);
  int pauses = 0;
  const LockRetry count{3, [&] { ++pauses; }};
  std::string error;
  EXPECT_TRUE(SaveEntries(TxtPath(), std::span(&entry, 1), &error, count)) << error;
  EXPECT_EQ(pauses, 0);
  ::close(config_lock);

  // It holds the target's folder and never lets go: three tries, two pauses, a reason.
  const int card_lock = ::open(card.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(card_lock, LOCK_EX), 0);
  const std::string before = ReadFileBytes(card + "/real.txt");
  EXPECT_FALSE(SaveEntries(TxtPath(), std::span(&entry, 1), &error, count));
  EXPECT_EQ(pauses, 2);
  EXPECT_NE(error.find("did not end in time"), std::string::npos) << error;
  EXPECT_NE(error.find(card), std::string::npos) << error;
  EXPECT_EQ(ReadFileBytes(card + "/real.txt"), before);

  // It ends during the second pause: the save goes ahead.
  pauses = 0;
  const LockRetry released{3, [&] {
                             if (++pauses == 2) ::flock(card_lock, LOCK_UN);
                           }};
  const Entry changed{"KEY", " 2 ;"};
  EXPECT_TRUE(SaveEntries(TxtPath(), std::span(&changed, 1), &error, released)) << error;
  EXPECT_EQ(pauses, 2);
  EXPECT_NE(ReadFileBytes(card + "/real.txt").find("KEY= 2 ;"), std::string::npos);
  ::close(card_lock);
}
#endif

TEST_F(ConfigFolderTest, GarbageFilesAreReadWithoutCrashAndTheirLinesSurviveASave) {
  std::mt19937 random(1251);
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  const std::string inputs[] = {
      garbage,
      std::string(2 * 1024 * 1024, 'x'),                 // one huge line, no line end
      "SET SleepTime=\xD1\xEF\xE0\xF2\xFC\r\r\r\n\n\r",  // Windows-1251 text, mixed ends
      std::string("\xFF\xFES\0E\0T\0 \0r\0t\0c\0", 16),  // UTF-16
      std::string("[Config]\0SET rtcYear=5\0", 23),
  };
  std::filesystem::create_directory(kFolder);
  for (const std::string& input : inputs) {
    WriteFileBytes(TxtPath(), input);
    for (const Setting& s : Settings()) {
      std::string value = Read(s);
      EXPECT_EQ(value.find_first_of(" ;"), std::string::npos);
      if (s.kind == Kind::kSelector) (void)Interpret(s, value);
    }
    const std::string before = WithSectionLine(ReadFileBytes(TxtPath()));
    SaveAll(StartNumbers());
    // Every line that was there before (none of them is a setting line of the editor) is
    // still there, in the same order.
    const std::string after = ReadFileBytes(TxtPath());
    const std::vector<std::string> old_lines = Lines(before);
    size_t pos = 0;
    for (const std::string& line : old_lines) {
      if (line.find('=') != std::string::npos && line.starts_with("SET ")) continue;
      size_t found = after.find(line + "\r\n", pos);
      ASSERT_NE(found, std::string::npos) << "lost line of " << line.size() << " bytes";
      pos = found + line.size() + 2;
    }
  }
}

TEST_F(ConfigFolderTest, FailuresToCreateOrWriteComeBackWithTheReason) {
  WriteFileBytes(kFolder, "a file where the folder should be");
  std::string error;
  EXPECT_FALSE(EnsureFolder(&error));
  EXPECT_EQ(error, "Not a directory");
  error.clear();
  EXPECT_FALSE(SaveEntries(TxtPath(), SettingEntries(Settings(), StartNumbers(), true), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(kFolder));

  // A file that cannot be read back is left alone and reported.
  std::filesystem::remove(kFolder);
  std::filesystem::create_directories(TxtPath());
  error.clear();
  EXPECT_FALSE(SaveEntries(TxtPath(), SettingEntries(Settings(), StartNumbers(), true), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(LoadValues(TxtPath(), &error).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(TxtPath()));
}

}  // namespace
}  // namespace config_txt

// What may be read as a settings file and replaced by a save: a firmware image or a note picked
// by mistake never is.
TEST(ConfigTxtContent, OnlySettingsTextIsTakenForAConfigTxt) {
  using config_txt::Content;
  struct Case {
    const char* name;
    std::string bytes;
    Content expected;
  };
  std::string image(300, '\x11');
  image[40] = '\0';
  const Case cases[] = {
      {"settings", "; hints\r\nSET SleepTime= 1 ;\r\n", Content::kSettings},
      {"lower-case set, tab", "\tset VideoSize=2;\n", Content::kSettings},
      {"section line only", "\xEF\xBB\xBF[config]\r\n", Content::kSettings},
      {"empty", "", Content::kBlank},
      {"blank lines", " \r\n\t\r\n", Content::kBlank},
      {"image", image, Content::kNulBytes},
      {"control bytes", "SET a=1\x02\x03", Content::kBinary},
      {"a note", "buy milk\r\nSETTINGS are elsewhere\r\n", Content::kNoSettings},
      {"SET without =", "SET rtcYear 5\r\n", Content::kNoSettings},
      {"too large", "SET a=1\r\n" + std::string(config_txt::kMaxConfigTextSize, ' '),
       Content::kTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config_txt::JudgeContent(c.bytes), c.expected) << c.name;
  }
  // A file: missing is no refusal (a save makes it), one over the bound is too large.
  testing_support::TempDir dir;
  EXPECT_TRUE(config_txt::JudgeFile(dir.File("Config.txt")).missing);
  const auto big = config_txt::JudgeFile(
      dir.Write("big.txt", std::string(config_txt::kMaxConfigTextSize + 1, 'x')));
  EXPECT_TRUE(big.read);
  EXPECT_EQ(big.content, Content::kTooLarge);
  EXPECT_EQ(config_txt::JudgeFile(dir.Write("ok.txt", "SET a= 1 ;\r\n")).content,
            Content::kSettings);
}
