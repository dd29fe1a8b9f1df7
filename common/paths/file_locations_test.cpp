/*
 * Tests the folder choice, the installed-defaults check, the system facts and the preparation of
 * the user folder in a temporary tree with prog, work and home/.config. The FileLocations fixture
 * builds that tree in its own TempDir. Folder gives absolute names within it, and Put writes a
 * file and reads it back. Choose is driven with hand-made Facts, so the table test needs no real
 * installation. The ReadFacts tests change HOME, XDG_CONFIG_HOME or APPDATA and then restore them.
 */
#include "common/paths/file_locations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/io/checked_io.h"
#include "testing/temp_dir.h"

namespace zelvo::locations {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// The folders of one start: the program's, the current one, the user's configuration home.
class FileLocations : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are the three folders that every test expects to exist.
    for (const char* name : {"prog", "work", "home/.config"})
      fs::create_directories(dir_.path() / name);
  }
  std::string Folder(const char* name) const { return dir_.File(name); }
  // Makes the parent folders, then asserts that Write returned the full path and that the bytes
  // read back match; a failed ASSERT ends only Put, not the test that called it.
  void Put(const char* name, std::string_view bytes) {
    fs::create_directories((dir_.path() / name).parent_path());
    ASSERT_EQ(dir_.Write(name, bytes), Folder(name));
    ASSERT_EQ(dir_.Read(name), bytes);
  }

  TempDir dir_;
};

// One row of the Choose table: the marker and current-folder rule, whether prog and work hold
// Isp.ini, the writable, installed and home facts, and the expected place and folder.
struct ChooseCase {
  const char* what;
  const char* marker;
  CurrentFolder current;
  bool program_holds, current_holds, writable, installed, has_home;
  Place place;
  const char* folder;  // relative to the test's folder
};

TEST_F(FileLocations, ChoosesTheFolderByWhatHoldsTheFilesWhetherInstalledAndWritable) {
  // The rows walk each branch of Choose. For example, "installed, even where it may write" has
  // writable and installed both true and still lands in home/.config/app.
  const ChooseCase cases[] = {
      {"portable build, writable", "", CurrentFolder::kIgnored, false, false, true, false, true,
       Place::kProgramFolder, "prog"},
      {"read-only program folder", "", CurrentFolder::kIgnored, false, false, false, false, true,
       Place::kUserFolder, "home/.config/app"},
      {"installed, even where it may write (root)", "", CurrentFolder::kIgnored, false, false, true,
       true, true, Place::kUserFolder, "home/.config/app"},
      {"editor ignores the current folder", "", CurrentFolder::kIgnored, false, true, false, true,
       true, Place::kUserFolder, "home/.config/app"},
      {"read-only folder holding its file stays portable", "Isp.ini", CurrentFolder::kAfterProgram,
       true, false, false, false, true, Place::kProgramFolder, "prog"},
      {"flasher: the program's own file before the current one", "Isp.ini",
       CurrentFolder::kAfterProgram, true, true, true, false, true, Place::kProgramFolder, "prog"},
      {"flasher started from a folder holding the file", "Isp.ini", CurrentFolder::kAfterProgram,
       false, true, false, true, true, Place::kCurrentFolder, "work"},
      {"tools: the current folder first", "Isp.ini", CurrentFolder::kFirst, true, true, true, false,
       true, Place::kCurrentFolder, "work"},
      {"tools: then beside the program", "Isp.ini", CurrentFolder::kFirst, true, false, false, true,
       true, Place::kProgramFolder, "prog"},
      {"installed, no file anywhere", "Isp.ini", CurrentFolder::kFirst, false, false, false, true,
       true, Place::kUserFolder, "home/.config/app"},
      {"no home: the program folder, whatever it allows", "", CurrentFolder::kIgnored, false, false,
       false, true, false, Place::kProgramFolder, "prog"},
  };
  for (const ChooseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a fresh TempDir, so a marker written for one row cannot leak into the next.
    TempDir dir;
    for (const char* name : {"prog", "work", "home/.config"}) {
      fs::create_directories(dir.path() / name);
    }
    // The file name is always Isp.ini, so rows with an empty marker never find it.
    if (c.program_holds) dir.Write("prog/Isp.ini", "[DevNo]\n");
    if (c.current_holds) dir.Write("work/Isp.ini", "[DevNo]\n");
    Facts facts;
    // The trailing '/' checks that Choose strips it, since the expected folder is dir.File("prog")
    // without it.
    facts.program_folder = dir.File("prog") + "/";
    facts.current_folder = dir.File("work");
    facts.config_home = c.has_home ? dir.File("home/.config") : "";
    facts.program_folder_writable = c.writable;
    // The defaults folder is never created: Choose only looks at whether the text is empty.
    facts.defaults_folder = c.installed ? dir.File("share/zelvo-tools") : "";

    // The user folder name "app" gives home/.config/app in the per-user rows.
    const Choice choice = Choose({"app", c.marker, c.current}, facts);
    EXPECT_EQ(choice.place, c.place);
    EXPECT_EQ(choice.folder, dir.File(c.folder));
    // defaults passes through unchanged whatever place is chosen.
    EXPECT_EQ(choice.defaults, facts.defaults_folder);
  }
}

TEST_F(FileLocations, AFolderNamedLikeTheMarkerDoesNotCount) {
  // A directory named Isp.ini must not count as the marker. With the program folder not writable
  // and no defaults, Choose falls through to the user folder.
  fs::create_directories(dir_.path() / "work/Isp.ini");
  // Aggregate order: program, current, config home, writable, defaults.
  Facts facts{Folder("prog"), Folder("work"), Folder("home/.config"), false, ""};
  const Choice choice = Choose({"ostrel", "Isp.ini", CurrentFolder::kFirst}, facts);
  EXPECT_EQ(choice.place, Place::kUserFolder);
  EXPECT_EQ(choice.folder, Folder("home/.config/ostrel"));
}

TEST_F(FileLocations, InstalledMeansThePackagedDefaultsLieBesideTheProgramFolder) {
  // Before share/zelvo-tools exists beside prog, the copy is not installed.
  EXPECT_EQ(InstalledDefaults(Folder("prog")), "");
  fs::create_directories(dir_.path() / "share/zelvo-tools");
  // prog's parent is the test folder, so its share/zelvo-tools is found and returned in normal
  // form.
  EXPECT_EQ(InstalledDefaults(Folder("prog")), Folder("share/zelvo-tools"));
  EXPECT_EQ(InstalledDefaults(""), "");
  // A file of that name is no installation.
  TempDir other;
  fs::create_directories(other.path() / "bin");
  fs::create_directories(other.path() / "share");
  // A regular file at share/zelvo-tools is not a directory, so other/bin does not count as
  // installed.
  other.Write("share/zelvo-tools", "x");
  EXPECT_EQ(InstalledDefaults(other.File("bin")), "");
}

#ifdef _WIN32
TEST_F(FileLocations, FactsTakeTheUsersConfigurationFolderFromAppData) {
  // A user name outside the ANSI code page, as Windows keeps it in the environment.
  const wchar_t* saved_raw = _wgetenv(L"APPDATA");
  const std::wstring saved = saved_raw ? saved_raw : L"";
  // The wide environment is what Env reads with _wgetenv, so the name outside the ANSI code page
  // should reach config_home intact as UTF-8.
  ASSERT_EQ(_wputenv_s(L"APPDATA", L"C:\\Users\\Пётр 東\\AppData\\Roaming"), 0);
  EXPECT_EQ(ReadFacts().config_home, "C:\\Users\\Пётр 東\\AppData\\Roaming");
  _wputenv_s(L"APPDATA", saved.c_str());
  // The test program lies in the build tree: not installed.
  const Facts facts = ReadFacts();
  // The test binary lying in program_folder shows that ExecutableFolder found the right folder.
  EXPECT_TRUE(fs::exists(io::NativePath(facts.program_folder) / "common_test.exe"));
  EXPECT_EQ(facts.defaults_folder, "");
  EXPECT_EQ(facts.current_folder, io::Utf8Path(fs::current_path()));
}
#else
TEST_F(FileLocations, FactsTakeTheUsersConfigurationFolderFromTheEnvironment) {
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* saved_xdg_raw = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_xdg = saved_xdg_raw ? saved_xdg_raw : "";
  // The rows cover HOME alone, an absolute XDG value with its trailing slash trimmed, a relative
  // XDG value that is ignored, and an empty HOME that gives no config home.
  struct Case {
    const char* home;
    const char* xdg;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/home/u", nullptr, "/home/u/.config"},
      {"/home/u", "/srv/conf/", "/srv/conf"},
      {"/home/u", "relative/conf", "/home/u/.config"},  // a relative value is ignored
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // An empty HOME is set rather than unset, and it still yields empty because it does not start
    // with '/'.
    setenv("HOME", c.home, 1);
    if (c.xdg) {
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_EQ(ReadFacts().config_home, c.expected);
  }
  // Puts back the saved values so that later tests see the starting environment.
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_xdg_raw) {
    setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  // The test program lies in the build tree: not installed, and its folder is writable.
  const Facts facts = ReadFacts();
  // program_folder is the folder of /proc/self/exe, which holds the common_test binary.
  EXPECT_TRUE(fs::exists(fs::path(facts.program_folder) / "common_test"));
  EXPECT_EQ(facts.defaults_folder, "");
  EXPECT_EQ(facts.current_folder, fs::current_path().string());
}
#endif

TEST_F(FileLocations, TheUsersFolderGetsTheMissingDefaultsAndKeepsWhatIsThere) {
  // The defaults use CRLF line ends, so the copy is checked byte for byte.
  Put("share/zelvo-tools/Isp.ini", "[DevNo]\r\nChipID=10\r\n");
  Put("share/zelvo-tools/Config/Config.txt", "[Config]\r\nSET rtcYear= 11 ;\r\n");
  // The user's existing file, which preparation must leave untouched.
  Put("home/.config/app/Config/Config.txt", "mine");
  Choice choice{Place::kUserFolder, Folder("home/.config/app"), Folder("share/zelvo-tools")};
  std::string error;
  // Language/none.ini has no default, so it is skipped, and no Language folder is made because
  // subfolders are created only after a successful read.
  ASSERT_TRUE(
      PrepareUserFolder(choice, {"Isp.ini", "Config/Config.txt", "Language/none.ini"}, &error))
      << error;
  EXPECT_EQ(dir_.Read("home/.config/app/Isp.ini"), "[DevNo]\r\nChipID=10\r\n");
  EXPECT_EQ(dir_.Read("home/.config/app/Config/Config.txt"), "mine");
  EXPECT_FALSE(fs::exists(dir_.path() / "home/.config/app/Language"));

#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
  // A link the user put there is theirs: neither followed nor replaced.
  fs::remove(dir_.path() / "home/.config/app/Isp.ini");
  // The link's target does not exist; the checks below show that the name stayed a link and that
  // nothing was created at its target.
  fs::create_symlink(dir_.path() / "elsewhere.ini", dir_.path() / "home/.config/app/Isp.ini");
  ASSERT_TRUE(PrepareUserFolder(choice, {"Isp.ini"}, &error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "home/.config/app/Isp.ini"));
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere.ini"));
#endif
}

TEST_F(FileLocations, PreparingTouchesOnlyTheUsersFolderAndNamesWhatFailed) {
  Put("share/zelvo-tools/Isp.ini", "x");
  std::string error;
  // Portable and current-folder places are left exactly as they are.
  for (Place place : {Place::kProgramFolder, Place::kCurrentFolder}) {
    Choice choice{place, Folder("prog"), Folder("share/zelvo-tools")};
    // Both places return true at once, so nothing is copied into prog.
    EXPECT_TRUE(PrepareUserFolder(choice, {"Isp.ini"}, &error));
    EXPECT_FALSE(fs::exists(dir_.path() / "prog/Isp.ini"));
  }
  // Not installed: the folder is made, nothing is copied.
  Choice bare{Place::kUserFolder, Folder("home/.config/bare"), ""};
  ASSERT_TRUE(PrepareUserFolder(bare, {"Isp.ini"}, &error)) << error;
  EXPECT_TRUE(fs::is_directory(dir_.path() / "home/.config/bare"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "home/.config/bare"));

  // A file where the folder should be.
  Put("home/.config/blocked", "");
  Choice blocked{Place::kUserFolder, Folder("home/.config/blocked/app"),
                 Folder("share/zelvo-tools")};
  EXPECT_FALSE(PrepareUserFolder(blocked, {"Isp.ini"}, &error));
  EXPECT_THAT(error, ::testing::HasSubstr(Folder("home/.config/blocked/app")));

  // A default that cannot be read (a folder in its place) is named too.
  fs::create_directories(dir_.path() / "share/zelvo-tools/Config/Config.txt");
  // home/.config/app does not exist yet in this test, so the target is missing and the read is
  // attempted.
  Choice choice{Place::kUserFolder, Folder("home/.config/app"), Folder("share/zelvo-tools")};
  EXPECT_FALSE(PrepareUserFolder(choice, {"Config/Config.txt"}, &error));
  EXPECT_THAT(error, ::testing::HasSubstr("Config.txt"));
}

}  // namespace
}  // namespace zelvo::locations
