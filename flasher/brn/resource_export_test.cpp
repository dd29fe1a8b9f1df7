/*
 * Tests the resource export, resource naming and sub-folder setup against BRN files built by the
 * fixture helpers in temporary folders. The fixture puts the read-out folder inside an outer
 * folder, so a write that escapes it shows up. Table-driven tests rebuild that folder for each
 * case by removing it and calling SetUp again. Each test compares the return code, the set of
 * regular files left, the bytes of exported files and the last log line. Several also check that
 * the BRN file, files.ini and the raw dump stay unchanged.
 */
#include "flasher/brn/resource_export.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using brn_fixture::BuildExpectedBrn;
using brn_fixture::PatternBytes;
using brn_fixture::RawDumpParts;
using brn_fixture::SmallDump;
using testing_support::NativeSeparators;
using testing_support::RecordingLog;
using testing_support::TempDir;

// Every regular file below `root`, as paths relative to it with '/' between folders, sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Only regular files are listed, so folders and dangling links are left out; generic_string
    // gives '/' on every platform.
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), root).generic_string());
  }
  // Sorted, so results compare with ElementsAre whatever order the directory gives.
  std::sort(files.begin(), files.end());
  return files;
}

// A read-out folder holding the worked example's BRN file and the sub-folders A and B, inside
// an outer folder that shows anything written beside it.
class ExportResourcesTest : public ::testing::Test {
 protected:
  // Makes A and B the way callers of ExportResources must. Table tests call this again after
  // removing the folder.
  void SetUp() override {
    fs::create_directory(folder_);
    ASSERT_TRUE(EnsureSubFolder(folder_, "A"));
    ASSERT_TRUE(EnsureSubFolder(folder_, "B"));
  }
  std::string WriteBrn(const std::string& bytes) {
    testing_support::WriteFileBytes(brn_, bytes);
    return brn_;
  }
  void WriteFilesIni(const std::string& text) {
    testing_support::WriteFileBytes(folder_ + "/files.ini", text);
  }
  int Export() { return ExportResources(brn_, folder_, services_); }
  std::string Read(const std::string& name) {
    return testing_support::ReadFileBytes(folder_ + "/" + name);
  }
  // Leaves out the BRN file and files.ini the test wrote, so only exported resources remain.
  std::vector<std::string> Exported() {
    auto files = FilesBelow(folder_);
    std::erase(files, "FW.bin.brn");
    std::erase(files, "files.ini");
    return files;
  }
  // Declared before folder_ and brn_, whose initialisers use it, since members are initialised in
  // declaration order.
  TempDir outer_;
  // A child of outer_, so FilesBelow(outer_.path()) shows anything written beside the read-out
  // folder.
  std::string folder_ = outer_.File("read");
  std::string brn_ = folder_ + "/FW.bin.brn";
  RawDumpParts parts_ = SmallDump();
  RecordingLog services_;
};

TEST_F(ExportResourcesTest, WithoutFilesIniNamesFilesByTheirKeys) {
  WriteBrn(BuildExpectedBrn(parts_, 256));
  ASSERT_EQ(Export(), 0);
  // The four entries are named by their keys, and their ids pick A, B or the folder itself.
  EXPECT_THAT(Exported(), ::testing::ElementsAre("A/Res_0x1.res", "A/Res_0x1f.res",
                                                 "B/Res_0x80.res", "Res_0x100.res"));
  EXPECT_EQ(Read("A/Res_0x1.res"), parts_.section1[0].bytes);
  EXPECT_EQ(Read("B/Res_0x80.res"), parts_.section1[1].bytes);
  EXPECT_EQ(Read("A/Res_0x1f.res"), parts_.section2[0].bytes);
  EXPECT_EQ(Read("Res_0x100.res"), parts_.image);
}

TEST_F(ExportResourcesTest, FwFileIdFiveExportsTheImageIntoA) {
  // With id 5, below 128, the image is named from [RawA File List] and lands in A instead of the
  // folder.
  WriteBrn(BuildExpectedBrn(parts_, 5));
  ASSERT_EQ(Export(), 0);
  EXPECT_EQ(Read("A/Res_0x5.res"), parts_.image);
  EXPECT_FALSE(fs::exists(folder_ + "/Res_0x100.res"));
}

TEST_F(ExportResourcesTest, FilesIniNamesEachSection) {
  WriteBrn(BuildExpectedBrn(parts_, 256));
  // The [FW] key is lower case with spaces around '=' and still matches. Res_0x80.res under [RawA
  // File List] is ignored because id 128 is looked up in [RawB]. The backslash in sub\font.bin
  // becomes a folder separator.
  WriteFilesIni(
      "[FW]\r\nres_0x100.res = firmware.bin\r\n"
      "[RawA File List]\r\nRes_0x1.res=menu.bmp\r\nRes_0x80.res=not for A\r\n"
      "[RawB File List]\r\nRes_0x80.res=sub\\font.bin\r\n");
  // The export creates no folders and refuses a missing one, so sub must exist first.
  fs::create_directory(folder_ + "/B/sub");
  ASSERT_EQ(Export(), 0);
  EXPECT_THAT(Exported(), ::testing::ElementsAre("A/Res_0x1f.res", "A/menu.bmp", "B/sub/font.bin",
                                                 "firmware.bin"));
  EXPECT_EQ(Read("firmware.bin"), parts_.image);
  EXPECT_EQ(Read("B/sub/font.bin"), parts_.section1[1].bytes);
}

TEST_F(ExportResourcesTest, NamesThatLeaveTheFolderStopTheExport) {
  const std::string outside = outer_.File("evil.bin");
  // Parent components, a bare "..", drive names with and without a separator, and a UNC name. Each
  // one names id 0x80, the second entry.
  const char* names[] = {"../evil.bin",  "..\\evil.bin", "x/../../evil.bin",         "..",
                         "C:\\evil.bin", "c:evil.bin",   "\\\\host\\share\\evil.bin"};
  std::vector<std::string> refused = {names, names + std::size(names)};
  // An absolute path into the outer folder.
  refused.push_back(outside);  // absolute
  for (const auto& name : refused) {
    RecordingLog services;
    // Each case starts from a fresh folder with A and B, and with its own log.
    fs::remove_all(folder_);
    SetUp();
    WriteBrn(BuildExpectedBrn(parts_, 256));
    WriteFilesIni("[RawB File List]\nRes_0x80.res=" + name + "\n");
    EXPECT_EQ(ExportResources(brn_, folder_, services), kExportFileError) << name;
    // The entry before the bad one was written, nothing after it, nothing outside.
    EXPECT_THAT(Exported(), ::testing::ElementsAre("A/Res_0x1.res")) << name;
    // The outer folder holds only the read folder's files, so nothing landed beside it.
    EXPECT_THAT(FilesBelow(outer_.path()),
                ::testing::ElementsAre("read/A/Res_0x1.res", "read/FW.bin.brn", "read/files.ini"))
        << name;
  }
}

#ifndef _WIN32  // most cases are symbolic links, which need rights on Windows that a test cannot
                // count on
// Nothing is written through a link or over a file of the read-out, and no resource replaces
// another: each case stops at the entry it is about, with its reason in the log.
TEST_F(ExportResourcesTest, WritesStayInTheFolderAndReplaceNothingOfTheReadOut) {
  // A folder beside the read-out; a link into it would carry writes out of the folder.
  const std::string outside = outer_.File("outside");
  struct Case {
    const char* name;
    std::string files_ini;
    std::function<void()> prepare;
    const char* why;
    std::vector<std::string> exported;
  } cases[] = {
      {"linked A folder",
       "",
       [&] {
         // A is replaced by a link, so the very first entry stops the export.
         fs::remove(folder_ + "/A");
         fs::create_symlink(outside, folder_ + "/A");
       },
       "a folder on the way is missing or a link",
       {}},
      {"linked sub-folder of a name",
       "[RawB File List]\nRes_0x80.res=sub/x.bin\n",
       [&] { fs::create_directory_symlink(outside, folder_ + "/B/sub"); },
       "a folder on the way is missing or a link",
       {"A/Res_0x1.res"}},
      {"linked resource name",
       "",
       [&] { fs::create_symlink(outside + "/victim", folder_ + "/A/Res_0x1.res"); },
       "Res_0x1.res",
       {}},
      {"two resources with one name",
       "[RawA File List]\nRes_0x1.res=same.bin\nRes_0x1f.res=same.bin\n",
       nullptr,
       "two resources have this name",
       {"A/same.bin", "B/Res_0x80.res"}},
      {"name of files.ini",
       "[FW]\nRes_0x100.res=files.ini\n",
       nullptr,
       "would replace a file of the read-out",
       {"A/Res_0x1.res", "A/Res_0x1f.res", "B/Res_0x80.res"}},
      {"name of the BRN file",
       "[FW]\nRes_0x100.res=FW.bin.brn\n",
       nullptr,
       "would replace a file of the read-out",
       {"A/Res_0x1.res", "A/Res_0x1f.res", "B/Res_0x80.res"}},
      {"name of the raw dump",
       "[FW]\nRes_0x100.res=FW.bin.raw\n",
       nullptr,
       "would replace a file of the read-out",
       {"A/Res_0x1.res", "A/Res_0x1f.res", "B/Res_0x80.res"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLog services;
    fs::remove_all(folder_);
    // Emptied and made again for each case, so FilesBelow(outside) shows only this case's writes.
    fs::remove_all(outside);
    fs::create_directory(outside);
    SetUp();
    WriteBrn(BuildExpectedBrn(parts_, 256));
    // The raw dump is protected only because it is passed as `keep` below; the BRN file and
    // files.ini are reserved by ExportResources itself.
    testing_support::WriteFileBytes(folder_ + "/FW.bin.raw", "the raw dump");
    WriteFilesIni(c.files_ini);
    // For the dangling link at A/Res_0x1.res, every check before creation passes. The refusal
    // comes from creating the file, so only the file name is matched in the log.
    if (c.prepare) c.prepare();
    EXPECT_EQ(ExportResources(brn_, folder_, services, {folder_ + "/FW.bin.raw"}),
              kExportFileError);
    ASSERT_FALSE(services.log().empty());
    // The export stops right after logging its reason, so it is the last line.
    EXPECT_NE(services.log().back().find(c.why), std::string::npos) << services.log().back();
    EXPECT_TRUE(FilesBelow(outside).empty());
    // None of the read-out's own files change in any case.
    EXPECT_EQ(testing_support::ReadFileBytes(brn_), BuildExpectedBrn(parts_, 256));
    EXPECT_EQ(Read("FW.bin.raw"), "the raw dump");
    EXPECT_EQ(Read("files.ini"), c.files_ini);
    auto exported = Exported();
    std::erase(exported, "FW.bin.raw");
    EXPECT_EQ(exported, c.exported);
    // Of two resources with one name, the first keeps its bytes.
    if (c.why == std::string("two resources have this name")) {
      EXPECT_EQ(Read("A/same.bin"), parts_.section1[0].bytes);
    }
  }
}
#endif

TEST_F(ExportResourcesTest, Windows1251NamesBecomeUtf8FileNames) {
  WriteBrn(BuildExpectedBrn(parts_, 256));
  // "Меню.bmp" and "шрифт.bin" in Windows-1251.
  WriteFilesIni(
      "[RawA File List]\nRes_0x1.res=\xCC\xE5\xED\xFE.bmp\n"
      "[RawB File List]\nRes_0x80.res=\xF8\xF0\xE8\xF4\xF2.bin\n");
  ASSERT_EQ(Export(), 0);
  // Each resource is read back under its UTF-8 name.
  EXPECT_EQ(Read("A/\xD0\x9C\xD0\xB5\xD0\xBD\xD1\x8E.bmp"), parts_.section1[0].bytes);
  EXPECT_EQ(Read("B/\xD1\x88\xD1\x80\xD0\xB8\xD1\x84\xD1\x82.bin"), parts_.section1[1].bytes);
}

TEST_F(ExportResourcesTest, DotsInsideANameAreFine) {
  // Only a component equal to ".." is refused, so names that start or end with dots are accepted.
  WriteBrn(BuildExpectedBrn(parts_, 256));
#ifdef _WIN32
  // Windows drops the dots that end a name: "..." names no file there.
  WriteFilesIni("[FW]\nRes_0x100.res=..fw...bin\n[RawA File List]\nRes_0x1.res=..a.b\n");
  ASSERT_EQ(Export(), 0);
  EXPECT_EQ(Read("A/..a.b"), parts_.section1[0].bytes);
#else
  WriteFilesIni("[FW]\nRes_0x100.res=..fw...bin\n[RawA File List]\nRes_0x1.res=...\n");
  ASSERT_EQ(Export(), 0);
  EXPECT_EQ(Read("A/..."), parts_.section1[0].bytes);
#endif
  EXPECT_EQ(Read("..fw...bin"), parts_.image);
}

TEST_F(ExportResourcesTest, EntryErrorsStopWithAFailureCode) {
  const std::string good = BuildExpectedBrn(parts_, 256);
  // Returns a copy of the good BRN with `v` written at byte `at`, most significant byte first.
  auto with_be32 = [&](size_t at, uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
  };
  // The export stops at one entry, and `exported` lists what the entries before it left. A
  // 260-character name reaches kNameCapacity, so the first entry is refused and nothing is
  // exported.
  struct Case {
    const char* name;
    std::string brn;
    std::string files_ini;
    std::string box;
    std::vector<std::string> exported;
  } cases[] = {
      {"second offset off", with_be32(44, 175), "", "Address error!", {"A/Res_0x1.res"}},
      {"image past the end marker",
       with_be32(68, 4097),
       "",
       "Address error!",
       {"A/Res_0x1.res", "A/Res_0x1f.res", "B/Res_0x80.res"}},
      {"name of the BRN file itself",
       good,
       "[FW]\nRes_0x100.res=FW.bin.brn\n",
       "Export file error, break!",
       {"A/Res_0x1.res", "A/Res_0x1f.res", "B/Res_0x80.res"}},
      {"missing folder",
       good,
       "[RawA File List]\nRes_0x1f.res=none/x.bin\n",
       "Export file error, break!",
       {"A/Res_0x1.res", "B/Res_0x80.res"}},
      {"name too long",
       good,
       "[RawA File List]\nRes_0x1.res=" + std::string(260, 'n') + "\n",
       "Export file error, break!",
       {}},
  };
  for (const auto& c : cases) {
    RecordingLog services;
    fs::remove_all(folder_);
    SetUp();
    WriteBrn(c.brn);
    // Cases without a files.ini text write none and use default names.
    if (!c.files_ini.empty()) WriteFilesIni(c.files_ini);
    const int result = ExportResources(brn_, folder_, services);
    // Every case must end with one of the two stop codes, the only ones with a box text.
    ASSERT_NE(ExportStopText(result), nullptr) << c.name << ": " << result;
    EXPECT_EQ(ExportStopText(result), std::string(c.box)) << c.name;
    EXPECT_EQ(Exported(), c.exported) << c.name;
    // The BRN file is never changed, even by a name that points at it.
    EXPECT_EQ(testing_support::ReadFileBytes(brn_), c.brn) << c.name;
  }
}

TEST_F(ExportResourcesTest, WithoutSubFolderAExportStopsAtTheFirstEntry) {
  WriteBrn(BuildExpectedBrn(parts_, 256));
  // Entry 0x1 goes into A first, so without A the export stops before any file is written.
  fs::remove(folder_ + "/A");
  EXPECT_EQ(Export(), kExportFileError);
  EXPECT_TRUE(Exported().empty());
}

TEST_F(ExportResourcesTest, MalformedBrnFilesExportNothing) {
  const std::string good = BuildExpectedBrn(parts_, 256);
  RawDumpParts tiny = parts_;
  tiny.image = "12345678";  // the image must be longer than 8 bytes
  RawDumpParts nine = parts_;
  nine.image = "123456789";
  std::string no_table_marker = good;
  no_table_marker[73] = 0;
  struct Case {
    const char* name;
    std::string brn;
    int result;
  } cases[] = {
      {"bare image without header", parts_.image, kExportBadBrn},
      {"header cut", good.substr(0, 31), kExportBadBrn},
      {"magic misspelt", "CORVANE Q961" + good.substr(12), kExportBadBrn},
      {"no end marker", good.substr(0, good.size() - 1), kExportBadBrn},
      {"image of 8 bytes", BuildExpectedBrn(tiny, 256), kExportBadBrn},
      {"entry count beyond file", good.substr(0, 16) + "\x7F\xFF\xFF\xFF" + good.substr(20),
       kExportBadBrn},
      {"no table marker", no_table_marker, kExportNoTableMarker},
      {"image of 9 bytes", BuildExpectedBrn(nine, 256), 0},
  };
  for (const auto& c : cases) {
    RecordingLog services;
    fs::remove_all(folder_);
    SetUp();
    WriteBrn(c.brn);
    EXPECT_EQ(ExportResources(brn_, folder_, services), c.result) << c.name;
    // None of these results has a box, including success for the 9-byte image.
    EXPECT_EQ(ExportStopText(c.result), nullptr) << c.name;
    if (c.result != 0) {
      EXPECT_TRUE(Exported().empty()) << c.name;
      // Each refused BRN exports nothing and logs exactly one line.
      EXPECT_EQ(services.log().size(), 1u) << c.name;
    }
  }
  // A missing BRN is refused when it is opened; empty paths are refused before that.
  EXPECT_EQ(ExportResources(folder_ + "/missing.brn", folder_, services_), kExportBadBrn);
  EXPECT_EQ(ExportResources("", folder_, services_), kExportBadBrn);
  EXPECT_EQ(ExportResources(brn_, "", services_), kExportBadBrn);
}

TEST(ResourceNamesTest, KeysSectionsAndSeparators) {
  TempDir dir;
  // RES_0X7F.RES matches id 127 whatever its case, and the backslash in its value becomes a
  // separator.
  const std::string ini = dir.Write("files.ini",
                                    "[FW]\nRes_0x100.res=fw.bin\n"
                                    "[RawA File List]\nRES_0X7F.RES=last a\\x.bin\n"
                                    "[RawB File List]\nRes_0xffff.res=top.bin\n");
  struct Case {
    uint16_t id;
    std::string key, name;
  } cases[] = {
      {0, "Res_0x0.res", "/A/Res_0x0.res"},     {31, "Res_0x1f.res", "/A/Res_0x1f.res"},
      {127, "Res_0x7f.res", "/A/last a/x.bin"}, {128, "Res_0x80.res", "/B/Res_0x80.res"},
      {256, "Res_0x100.res", "/fw.bin"},        {257, "Res_0x101.res", "/B/Res_0x101.res"},
      {0xFFFF, "Res_0xffff.res", "/B/top.bin"},
  };
  // The ids sit on the boundaries: 127 and 128 split A from B, 256 alone goes to the folder, and
  // 257 and 0xFFFF go to B.
  for (const auto& c : cases) {
    EXPECT_EQ(ResourceKey(c.id), c.key);
    EXPECT_EQ(ResourceFileName(ini, c.id), NativeSeparators(c.name)) << c.id;
  }
  // A missing files.ini gives the default name.
  EXPECT_EQ(ResourceFileName(dir.File("missing.ini"), 256), NativeSeparators("/Res_0x100.res"));
}

TEST(ResourceNamesTest, ExportFilesAndSubFolders) {
  TempDir dir;
  const std::string folder = dir.path().string();
  // Drive, absolute and bare firmware paths all reduce to the same file name.
  for (const char* fw : {"C:\\fw\\FW.bin", "/opt/fw/FW.bin", "FW.bin"}) {
    ExportFiles files = ExportFileNames(folder, fw);
    EXPECT_EQ(files.raw, folder + NativeSeparators("/FW.bin.raw")) << fw;
    EXPECT_EQ(files.brn, folder + NativeSeparators("/FW.bin.brn")) << fw;
  }
  EXPECT_TRUE(EnsureSubFolder(folder, "A"));
  EXPECT_TRUE(fs::is_directory(dir.File("A")));
  // Calling it again on an existing folder still succeeds.
  EXPECT_TRUE(EnsureSubFolder(folder, "A"));
  dir.Write("B", "a file in the way");
  EXPECT_FALSE(EnsureSubFolder(folder, "B"));
#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
  // A link to a folder is no sub-folder of ours.
  fs::create_directory(dir.File("elsewhere"));
  fs::create_directory_symlink(dir.File("elsewhere"), dir.File("C"));
  EXPECT_FALSE(EnsureSubFolder(folder, "C"));
#endif
  // create_directory makes no parents, so a missing parent folder gives false.
  EXPECT_FALSE(EnsureSubFolder(dir.File("missing"), "A"));
}

}  // namespace
}  // namespace ostrel
