/*
 * Tests for the Isp.ini reader. Each test writes an Isp.ini into its own temporary program folder,
 * then calls LoadStartupConfig, LoadChipSettings, SaveChipFiles or the path and number helpers,
 * and checks the fields, return codes and log lines that result. Expected paths are built with
 * InExeDir, so they match the separator the code under test uses on each platform. RecordingLog
 * takes the place of the log sink and keeps every line, which lets a test assert that a load
 * logged nothing or exactly one refusal.
 */
#include "flasher/config/isp_config.h"

#include <gtest/gtest.h>

#include "common/ini/ini_file.h"
#include "common/paths/path_names.h"
#include "flasher/config/paths.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

using testing_support::RecordingLog;
using testing_support::TempDir;
using Strings = std::vector<std::string>;

// Each test gets its own program folder.
class IspConfigTest : public ::testing::Test {
 protected:
  // The program folder handed to the loaders as `folder`; Isp.ini is looked up directly inside it.
  std::string folder() const { return dir_.path().string(); }

  // Replaces Isp.ini in the program folder and returns its full path, so a loop can rewrite the
  // file before each load.
  std::string WriteIni(const std::string& text) { return dir_.Write("Isp.ini", text); }
  // As the code joins them: Windows keeps the separators of `name` as written.
  std::string InExeDir(const std::string& name) const {
    // With an empty `name` this is the folder plus one separator, which is what an empty path key
    // resolves to.
    return dir_.path().string() + zelvo::paths::kPathSeparator + name;
  }

  TempDir dir_;
  // Lives for the whole test, so a later assert on log() also sees the lines of every earlier
  // load.
  RecordingLog services_;
};

TEST_F(IspConfigTest, StartupConfigReadsEveryKey) {
  // CRLF line ends and keys spread over four sections; BadpixelFile has blanks around its value.
  const std::string path = WriteIni(
      "[DevNo]\r\nChipID=3\r\n"
      "[Q960]\r\nAutoPowerDownQ960=1\r\n"
      "[BadPixel]\r\nLinkFlag=1\r\nBadpixelFile = pix\\bad.bin \r\n"
      "[MaskFlag]\r\nMaskRom=1\r\nMaskNand=2\r\nNormalRom=3\r\nNormalNand=-4\r\n");
  StartupConfig config;
  ASSERT_EQ(LoadStartupConfig(path, &config), 0);
  EXPECT_EQ(config.ChipID, 3);
  EXPECT_EQ(config.AutoPowerDown, 1);
  EXPECT_EQ(config.LinkFlag, 1);
  // The surrounding blanks are trimmed, but the backslash stays and no folder is put in front.
  EXPECT_EQ(config.BadpixelFile, "pix\\bad.bin");  // used as written, not resolved
  EXPECT_EQ(config.MaskRom, 1);
  EXPECT_EQ(config.MaskNand, 2);
  EXPECT_EQ(config.NormalRom, 3);
  // Start-up integers are signed, so -4 is kept as written.
  EXPECT_EQ(config.NormalNand, -4);
}

// A fresh per-user Isp.ini leaves the three file keys empty; the first burn is told which ones,
// in which file, and how to fill them, never "FOLDER/: no such file".
TEST_F(IspConfigTest, EmptyFileKeysAreNamedWithTheirIspIni) {
  // Each case gives the [Q960] text, the keys expected to be unset, and the two variable pieces of
  // the advice. "IspFile=  " counts as empty because values are trimmed.
  const struct {
    const char* q960;
    Strings unset;
    const char* told;  // before " in section [Q960] of PATH"
    const char* keys;  // after "write their paths after "
  } cases[] = {
      {"ParamFile=\r\nIspFile=\r\nFwFile=\r\n",
       {"ParamFile", "IspFile", "FwFile"},
       "ParamFile, IspFile and FwFile are empty",
       "ParamFile=, IspFile= and FwFile="},
      {"ParamFile=p.txt\r\nIspFile=  \r\nFwFile=\r\n",
       {"IspFile", "FwFile"},
       "IspFile and FwFile are empty",
       "IspFile= and FwFile="},
      {"ParamFile=p.txt\r\nIspFile=core.bin\r\n", {"FwFile"}, "FwFile is empty", "FwFile="},
      {"ParamFile=p.txt\r\nIspFile=core.bin\r\nFwFile=missing.brn\r\n", {}, "", ""},
  };
  // The last case sets FwFile to a file that does not exist; a set key is never reported here, so
  // the advice is not checked for it.
  for (const auto& c : cases) {
    const std::string ini = WriteIni(std::string("[Q960]\r\n") + c.q960);
    IspSettings settings;
    // Empty keys do not fail the load: an empty value resolves to the folder itself, and
    // UnsetChipFileKeys is what catches it.
    ASSERT_EQ(LoadChipSettings(kChipKvrq960, &settings, services_, folder()), 0);
    const Strings unset = UnsetChipFileKeys(settings, folder());
    EXPECT_EQ(unset, c.unset) << c.q960;
    if (unset.empty()) continue;
    EXPECT_EQ(UnsetChipFilesAdvice(unset, ini),
              std::string(c.told) + " in section [Q960] of " + ini +
                  ". Choose your camera's files in the Select Files dialog (button ISP), or "
                  "write their paths after " +
                  c.keys + " in that file.")
        << c.q960;
  }
}

// A missing Isp.ini returns 2 and keeps the earlier values. A null config also returns 2.
TEST_F(IspConfigTest, StartupConfigDefaultsAndMissingFile) {
  StartupConfig config;
  config.ChipID = 7;
  config.BadpixelFile = "kept";
  EXPECT_EQ(LoadStartupConfig(InExeDir("Isp.ini"), &config), 2);
  EXPECT_EQ(config.ChipID, 7);
  EXPECT_EQ(config.BadpixelFile, "kept");
  EXPECT_EQ(LoadStartupConfig(InExeDir("Isp.ini"), nullptr), 2);

  // ChipID sits under [Other], where it is not read, so every field falls back to 0 or "". A
  // successful load therefore never keeps a value from an earlier one.
  const std::string path = WriteIni("[Other]\r\nChipID=9\r\n");
  ASSERT_EQ(LoadStartupConfig(path, &config), 0);
  EXPECT_EQ(config.ChipID, 0);
  EXPECT_EQ(config.AutoPowerDown, 0);
  EXPECT_EQ(config.LinkFlag, 0);
  EXPECT_EQ(config.BadpixelFile, "");
  EXPECT_EQ(config.MaskRom + config.MaskNand + config.NormalRom + config.NormalNand, 0);
}

// The capacity is 255 with the terminator, so 254 characters fit.
TEST_F(IspConfigTest, BadpixelFileMustFitItsBuffer) {
  StartupConfig config;
  WriteIni("[BadPixel]\nBadpixelFile=" + std::string(254, 'b') + "\n");
  ASSERT_EQ(LoadStartupConfig(InExeDir("Isp.ini"), &config), 0);
  EXPECT_EQ(config.BadpixelFile.size(), 254u);

  config.BadpixelFile = "before";
  // 255 characters would be cut, so the field keeps "before", yet the load still returns 0.
  WriteIni("[BadPixel]\nBadpixelFile=" + std::string(255, 'b') + "\n");
  ASSERT_EQ(LoadStartupConfig(InExeDir("Isp.ini"), &config), 0);
  EXPECT_EQ(config.BadpixelFile, "before");
}

TEST_F(IspConfigTest, ChipSettingsReadEveryKeyAndSwitchTransferSizes) {
  // Covers decimal, 32-bit maximum, -1, drive, relative and absolute paths, a zero timeout and an
  // ID above 16 bits.
  WriteIni(
      "[Q960]\n"
      "ParamAddressQ960=4096\nCoreAddressQ960=305419896\nDramAddressQ960=4294967295\n"
      "RomAddressQ960=-1\nSectorAddressQ960=17\n"
      "ParamFile=C:\\fw\\param.txt\nIspFile=cores/core.bin\nFwFile=/opt/fw/FW.bin\n"
      "IspTimeoutSec=0\nFwFileID=70000\n");
  IspSettings settings;
  settings.ReadPath = "/media/old";
  ASSERT_EQ(LoadChipSettings(kChipKvrq960, &settings, services_, folder()), 0);
  EXPECT_EQ(settings.ParamAddress, 4096u);
  EXPECT_EQ(settings.CoreAddress, 0x12345678u);
  EXPECT_EQ(settings.DramAddress, 0xFFFFFFFFu);
  // -1 wraps into 32 bits, giving 0xFFFFFFFF.
  EXPECT_EQ(settings.RomAddress, 0xFFFFFFFFu);
  EXPECT_EQ(settings.SectorAddress, 17u);
  EXPECT_EQ(settings.ParamFile, "C:\\fw\\param.txt");
  // A relative value keeps its subfolder below the program folder.
  EXPECT_EQ(settings.IspFile, InExeDir("cores/core.bin"));
  EXPECT_EQ(settings.FwFile, "/opt/fw/FW.bin");
  // 0 is taken as written; the default of 30 is not put in its place.
  EXPECT_EQ(settings.IspTimeoutSec, 0);
  // 70000 is 0x11170, and its low 16 bits 0x1170 are 4464.
  EXPECT_EQ(settings.FwFileID, 4464);  // 70000 keeps its low 16 bits
  // ReadPath is emptied by the load even though it held a folder.
  EXPECT_EQ(settings.ReadPath, "");
  EXPECT_TRUE(services_.log().empty());
}

// No Isp.ini is written: the load still returns 0 and overwrites the preset values with the
// defaults.
TEST_F(IspConfigTest, ChipSettingsWithoutIspIniTakeDefaults) {
  IspSettings settings;
  settings.ParamAddress = 1;
  settings.IspTimeoutSec = 5;
  settings.FwFileID = 9;
  ASSERT_EQ(LoadChipSettings(kChipKvrq960, &settings, services_, folder()), 0);
  EXPECT_EQ(settings.ParamAddress, 0u);
  EXPECT_EQ(settings.IspTimeoutSec, 30);
  EXPECT_EQ(settings.FwFileID, 256);
  const std::string bare_dir = InExeDir("");
  EXPECT_EQ(settings.ParamFile, bare_dir);
  EXPECT_EQ(settings.IspFile, bare_dir);
  EXPECT_EQ(settings.FwFile, bare_dir);
  // The parameter file is checked first, so it is the one named.
  EXPECT_EQ(FirstMissingChipFile(settings),
            "Error Parameter Files !!!\n" + bare_dir + " not found");
}

TEST_F(IspConfigTest, NumbersAreDecimalOrHexAndAnythingElseIsRefused) {
  struct Case {
    std::string text;
    std::optional<uint32_t> value;
  } cases[] = {
      {"131072", 131072u},
      {"0x20000", 0x20000u},
      {"0X1f", 0x1Fu},
      {" 0x10 ", 0x10u},
      {"-1", 0xFFFFFFFFu},
      {"4294967295", 0xFFFFFFFFu},
      {"0xFFFFFFFF", 0xFFFFFFFFu},
      {"0x", std::nullopt},
      {"0x2000g", std::nullopt},
      {"20000h", std::nullopt},
      {"12 34", std::nullopt},
      {"abc", std::nullopt},
      {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},
      {"-0x10", std::nullopt},
      {"+5", std::nullopt},
  };
  // " 0x10 " passes because blanks around the number are allowed. "-0x10", "+5" and 4294967296
  // (one past 32 bits) are refused, while "-1" wraps.
  for (const auto& c : cases) EXPECT_EQ(ParseIniNumber(c.text), c.value) << c.text;

  // Read from Isp.ini: hex is taken, garbage refuses the whole load and is named.
  WriteIni(
      "[Q960]\nCoreAddressQ960=0x20000\nDramAddressQ960=0x400000\nRomAddressQ960=64k\n"
      "SectorAddressQ960=zz\nFwFile=fw.bin\n");
  IspSettings settings;
  EXPECT_EQ(LoadChipSettings(kChipKvrq960, &settings, services_, folder()), -1);
  // Numbers that parse are still stored. Refused names only RomAddressQ960, even though
  // SectorAddressQ960=zz is bad too, and one line is logged.
  EXPECT_EQ(settings.CoreAddress, 0x20000u);
  EXPECT_EQ(settings.DramAddress, 0x400000u);
  EXPECT_EQ(settings.Refused, "RomAddressQ960=64k");
  EXPECT_EQ(services_.log(),
            Strings{"Isp.ini [Q960] RomAddressQ960=64k: not a number (decimal or 0x hex). "
                    "Nothing is sent to the camera."});
  // Mended, the next load is clean again.
  WriteIni("\xEF\xBB\xBF[Q960]\nRomAddressQ960=0x10000\nIspTimeoutSec=0x5\nFwFileID=0x105\n");
  // The next load empties Refused again.
  EXPECT_EQ(LoadChipSettings(kChipKvrq960, &settings, services_, folder()), 0);
  EXPECT_EQ(settings.Refused, "");
  EXPECT_EQ(settings.RomAddress, 0x10000u);
  EXPECT_EQ(settings.IspTimeoutSec, 5);
  EXPECT_EQ(settings.FwFileID, 0x105);
}

TEST_F(IspConfigTest, ChipSettingsRefuseOtherChipsAndMissingRecord) {
  IspSettings settings;
  settings.FwFile = "unchanged";
  // An unsupported chip logs one line and leaves settings untouched.
  EXPECT_EQ(LoadChipSettings(3, &settings, services_, folder()), -1);
  EXPECT_EQ(services_.log(), std::vector<std::string>{"This chip(3) is not supported..."});
  EXPECT_EQ(settings.FwFile, "unchanged");

  // Null settings also return -1, without a second log line.
  EXPECT_EQ(LoadChipSettings(kChipKvrq960, nullptr, services_, folder()), -1);
  EXPECT_EQ(services_.log().size(), 1u);
}

TEST_F(IspConfigTest, PathValueThatDoesNotFitKeepsTheField) {
  IspSettings settings;
  settings.ParamFile = "/old/param.txt";
  settings.FwFile = "/old/fw.bin";
  // 260 characters would be cut by the reader; a 259-character drive path still fits.
  const std::string fits = "C:\\" + std::string(256, 'f');
  // "C:\" plus 257 characters is 260, one more than the 259 that fit. FwFile is 3 + 256 = 259,
  // which fits.
  WriteIni("[Q960]\nParamFile=C:\\" + std::string(257, 'p') + "\nFwFile=" + fits + "\n");
  // The load still returns 0: a path that is too long keeps the old field and does not refuse the
  // load.
  ASSERT_EQ(LoadChipSettings(kChipKvrq960, &settings, services_, folder()), 0);
  EXPECT_EQ(settings.ParamFile, "/old/param.txt");
  EXPECT_EQ(settings.FwFile, fits);
}

TEST_F(IspConfigTest, ResolveIniPathTable) {
  const std::string exe = dir_.path().string();
  struct Case {
    std::string value;
    int result;
    std::string out;
  };
#ifdef _WIN32
  // Windows takes both separators as they are written.
  const std::string sep = "\\";
#else
  // Off Windows, '/' is the separator, and backslashes in values turn into '/'.
  const std::string sep = "/";
#endif
  // Results must stay below 260 characters. "C:\" plus 256 gives 259 and is kept; plus 257 gives
  // 260 and is refused. A relative value of n characters becomes exe + 1 + n, so n = 260 - exe - 2
  // gives 259 and fits, and one more is refused.
  const Case cases[] = {
      {"C:\\fw\\param.txt", 0, "C:\\fw\\param.txt"},
      // The folders of a relative value count: sub/param.txt is not param.txt.
      {"fw\\param.txt", 0, exe + sep + "fw" + sep + "param.txt"},
      {"fw/sub/param.txt", 0, exe + sep + "fw/sub/param.txt"},
      {"param.txt", 0, exe + sep + "param.txt"},
      {"/abs/path/param.txt", 0, "/abs/path/param.txt"},
      {"", 0, exe + sep},
      {"C:\\" + std::string(256, 'x'), 0, "C:\\" + std::string(256, 'x')},
      {"C:\\" + std::string(257, 'x'), -1, "untouched"},
      {"/" + std::string(259, 'x'), -1, "untouched"},
      {"\\" + std::string(259, 'x'), -1, "untouched"},
      {std::string(260 - exe.size() - 1, 'n'), -1, "untouched"},
      {std::string(260 - exe.size() - 2, 'n'), 0,
       exe + sep + std::string(260 - exe.size() - 2, 'n')},
  // Backslashes: Windows keeps them as written, elsewhere they read as '/'.
#ifdef _WIN32
      {"\\\\host\\share\\param.txt", 0, "\\\\host\\share\\param.txt"},
      {"\\param.txt", 0, "\\param.txt"},
#else
      {"\\\\host\\share\\param.txt", 0, "//host/share/param.txt"},
      {"\\param.txt", 0, "/param.txt"},
      {"/abs\\win\\param.txt", 0, "/abs/win/param.txt"},
#endif
  };
  for (const auto& c : cases) {
    // Preset so that each -1 case proves out was not written.
    std::string out = "untouched";
    EXPECT_EQ(ResolveIniPath(exe, c.value, &out), c.result) << c.value;
    EXPECT_EQ(out, c.out) << c.value;
  }
  std::string out = "untouched";
  // A null out and a capacity of 0 both return -1.
  EXPECT_EQ(ResolveIniPath(exe, "param.txt", nullptr), -1);
  EXPECT_EQ(ResolveIniPath(exe, "param.txt", &out, 0), -1);
  EXPECT_EQ(out, "untouched");
}

TEST_F(IspConfigTest, TheFirstMissingChipFileIsNamed) {
  // A real one-byte file, so it exists and opens.
  const std::string present = dir_.Write("here.bin", "x");
  const std::string missing = InExeDir("gone.bin");
  struct Case {
    std::string param, isp, fw;
    std::optional<std::string> text;
  } cases[] = {
      {present, present, present, std::nullopt},
      {missing, missing, missing, "Error Parameter Files !!!\n" + missing + " not found"},
      {present, missing, missing, "Error Isp Files !!!\n" + missing + " not found"},
      {present, present, missing, "Error Fw Files !!!\n" + missing + " not found"},
      {present, present, "", "Error Fw Files !!!\n(no file set) not found"},
      // A folder is no file to burn.
      {present, present, dir_.path().string(),
       "Error Fw Files !!!\n" + dir_.path().string() + " not found"},
  };
  // Files are checked in the order parameter, Isp, Fw. A directory counts as missing because it is
  // not a regular file.
  for (const auto& c : cases) {
    IspSettings settings;
    settings.ParamFile = c.param;
    settings.IspFile = c.isp;
    settings.FwFile = c.fw;
    EXPECT_EQ(FirstMissingChipFile(settings), c.text) << c.fw;
  }
  IspSettings settings;
  settings.ParamFile = present;
  settings.IspFile = missing;
  // FwFile stays at its empty default, so it is listed as "(no file set)"; the present parameter
  // file is left out.
  EXPECT_EQ(MissingChipFiles(settings), (Strings{missing, "(no file set)"}));
}

TEST_F(IspConfigTest, SaveChipFilesWritesOnlyTheThreePaths) {
  // CRLF text with a comment line and a [Q970] section that has its own ParamFile, which must
  // survive.
  const std::string before =
      "; flasher settings\r\n[DevNo]\r\nChipID=10\r\n\r\n"
      "[Q960]\r\nParamAddressQ960=4096\r\nIspFile=old\\core.bin\r\nFwFileID=5\r\n\r\n"
      "[Q970]\r\nParamFile=other chip\r\n";
  const std::string path = WriteIni(before);
  IspSettings settings;
  settings.ParamFile = "/fw/param.txt";
  settings.IspFile = "/fw/core.bin";
  settings.FwFile = "/fw/FW.bin";
  settings.ParamAddress = 99;  // never written
  settings.FwFileID = 7;

  // Chip 3 and null settings both return true yet write nothing: the file stays byte for byte the
  // same.
  EXPECT_TRUE(SaveChipFiles(3, &settings, folder()));
  EXPECT_TRUE(SaveChipFiles(kChipKvrq960, nullptr, folder()));
  EXPECT_EQ(dir_.Read("Isp.ini"), before);

  // IspFile is replaced in place. ParamFile and FwFile, absent before, are appended at the end of
  // [Q960], before its blank line, with CRLF. ParamAddress and FwFileID are not written.
  EXPECT_TRUE(SaveChipFiles(kChipKvrq960, &settings, folder()));
  EXPECT_EQ(dir_.Read("Isp.ini"),
            "; flasher settings\r\n[DevNo]\r\nChipID=10\r\n\r\n"
            "[Q960]\r\nParamAddressQ960=4096\r\nIspFile=/fw/core.bin\r\nFwFileID=5\r\n"
            "ParamFile=/fw/param.txt\r\nFwFile=/fw/FW.bin\r\n\r\n"
            "[Q970]\r\nParamFile=other chip\r\n");

  IspSettings reloaded;
  // Absolute paths come back whole. ParamAddress is 4096 from the file, not the 99 that was never
  // saved.
  ASSERT_EQ(LoadChipSettings(kChipKvrq960, &reloaded, services_, folder()), 0);
  EXPECT_EQ(reloaded.ParamFile, settings.ParamFile);
  EXPECT_EQ(reloaded.IspFile, settings.IspFile);
  EXPECT_EQ(reloaded.FwFile, settings.FwFile);
  EXPECT_EQ(reloaded.ParamAddress, 4096u);
}

}  // namespace
}  // namespace ostrel
