// Settings files on the command line: each is bounded (Config.txt, Isp.ini, files.ini, each just
// under and just over its bound, as sparse files), and the values of Isp.ini that name a choice
// ([Backup] Enabled, [Simulator] Fault) are read as written or refused with key and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/run_program.h"
#include "testing/raw_dump_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fixture = ostrel::brn_fixture;
using cli_test::Ran;
using testing_support::TempDir;

constexpr uint64_t kMiB = uint64_t{1} << 20;

constexpr char kIspIni[] =
    "[DevNo]\r\nChipID=10\r\n"
    "[Q960]\r\nParamAddressQ960=4096\r\nCoreAddressQ960=131072\r\n"
    "DramAddressQ960=4194304 ; DRAM base\r\nRomAddressQ960=65536\r\nSectorAddressQ960=64\r\n"
    "ParamFile=param.bin\r\nIspFile=core.bin\r\nFwFile=fw.brn\r\n";

std::string TooLarge(uint64_t size, const char* shown_size, const char* bound) {
  return std::to_string(size) + " bytes (" + shown_size + "), larger than " + bound +
         ", the most it may hold";
}

class SettingsFilesCliTest : public ::testing::Test {
 protected:
  SettingsFilesCliTest() {
    parts_ = fixture::SmallDump();
    dir_.Write("fw.brn", fixture::BuildExpectedBrn(parts_, 256));
    dir_.Write("param.bin", fixture::PatternBytes(300, 5));
    dir_.Write("core.bin", fixture::PatternBytes(8192, 6));
    dir_.Write("Isp.ini", kIspIni);
  }
  Ran Ostrel(std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", dir_.path().string()});
    return cli_test::RunProgram(OSTREL_CLI, args, dir_.path().string());
  }
  Ran ZelvoBin(const std::vector<std::string>& args) {
    return cli_test::RunProgram(ZELVO_BIN_CLI, args, dir_.path().string());
  }

  fixture::RawDumpParts parts_;
  TempDir dir_;
};

TEST_F(SettingsFilesCliTest, EachSettingsFileOverItsBoundIsRefusedAtOnceWithSizeAndBound) {
  std::filesystem::create_directory(dir_.path() / "res");
  const struct {
    const char* name;
    const char* file;
    std::string head;
    uint64_t bound;
    std::string reason;  // for one byte over the bound
    int under_code;      // a show stops at the first selector the file leaves empty
    std::function<Ran()> run;
  } cases[] = {
      {"Config.txt", "Config.txt", "[Config]\r\nSET SleepTime= 5 ;\r\n", 64 * kMiB,
       TooLarge(64 * kMiB + 1, "64.0 MiB", "67108864 bytes (64 MiB)"), 0,
       [&] {
         return ZelvoBin({"config", "set", "SET SleepTime=3", "--file", dir_.File("Config.txt")});
       }},
      {"Config.txt shown", "Config.txt", "[Config]\r\nSET SleepTime= 5 ;\r\n", 64 * kMiB,
       TooLarge(64 * kMiB + 1, "64.0 MiB", "67108864 bytes (64 MiB)"), 3,
       [&] {
         return ZelvoBin({"config", "show", "--file", dir_.File("Config.txt")});
       }},
      {"Isp.ini", "Isp.ini", kIspIni, kMiB, TooLarge(kMiB + 1, "1.0 MiB", "1048576 bytes (1 MiB)"),
       0,
       [&] {
         return Ostrel({"versions", "--simulate"});
       }},
      {"files.ini", "res/files.ini", "[RawA File List]\r\nRes_0x1.res=one.res\r\n", kMiB,
       TooLarge(kMiB + 1, "1.0 MiB", "1048576 bytes (1 MiB)"), 0,
       [&] {
         return Ostrel({"export", "fw.brn", dir_.File("res")});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.WriteSized(c.file, c.head, c.bound);
    const Ran under = c.run();
    EXPECT_EQ(under.code, c.under_code) << under.err << under.out;
    EXPECT_EQ(under.err.find("larger than"), std::string::npos) << under.err;

    dir_.WriteSized(c.file, c.head, c.bound + 1);
    const Ran over = c.run();
    EXPECT_NE(over.code, 0);
    EXPECT_NE((over.err + over.out).find(path + ": " + c.reason), std::string::npos)
        << over.err << over.out;
    EXPECT_EQ(std::filesystem::file_size(path), c.bound + 1);  // never rewritten
    dir_.Write(c.file, c.head);
  }
}

// Enabled is a switch in words as well as digits; every burn without a backup says so; text
// that is no switch stops the burn before anything is sent.
TEST_F(SettingsFilesCliTest, TheBackupSwitchDecidesEveryBurnAndSaysSo) {
  const struct {
    const char* enabled;
    int code;
    const char* line;  // a line of the burn's output
  } cases[] = {
      {"yes", 0, "Backup of the camera's firmware to "},
      {"On ; before every burn", 0, "Backup of the camera's firmware to "},
      {"off", 0, "No backup is made before this burn: the backup is off."},
      {"maybe", 1,
       "Isp.ini [Backup] Enabled=maybe: not a switch (1/0, yes/no, true/false, on/off). Nothing "
       "is sent to the camera."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enabled);
    dir_.Write("Isp.ini", std::string(kIspIni) + "[Backup]\r\nEnabled=" + c.enabled + "\r\n");
    const Ran burn = Ostrel({"burn", "--simulate"});
    EXPECT_EQ(burn.code, c.code) << burn.err << burn.out;
    EXPECT_NE(burn.out.find(c.line), std::string::npos) << burn.out;
    if (c.code != 0) {
      EXPECT_EQ(burn.out.find("Download "), std::string::npos) << burn.out;
    }
  }
  // The operator's --no-backup is a choice of its own, and said as well.
  const Ran chosen = Ostrel({"burn", "--simulate", "--no-backup"});
  EXPECT_EQ(chosen.code, 0) << chosen.err;
  EXPECT_NE(chosen.out.find("No backup is made before this burn"), std::string::npos);
}

TEST_F(SettingsFilesCliTest, ASimulatorFaultThatIsNoneIsRefusedAsOnTheCommandLine) {
  dir_.Write("Isp.ini", std::string(kIspIni) + "[Simulator]\r\nFault=nonsense\r\n");
  const Ran ran = Ostrel({"versions", "--simulate"});
  EXPECT_NE(ran.code, 0);
  EXPECT_NE(ran.err.find("[Simulator] Fault=nonsense: unknown fault \"nonsense\"; faults: "),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.out.find("Version"), std::string::npos) << ran.out;
  const Ran flag = Ostrel({"versions", "--simulate", "--fault", "nonsense"});
  EXPECT_EQ(flag.code, 2);
  EXPECT_NE(flag.err.find("unknown fault \"nonsense\"; faults: "), std::string::npos);
}

// The generators answer --help with their usage and make nothing of that name.
TEST(ToolHelpTest, GeneratorsAnswerHelpWithTheirUsage) {
  TempDir dir;
  for (const char* tool : {MAKE_DEMO, MAKE_SAMPLE_FIRMWARE}) {
    SCOPED_TRACE(tool);
    const Ran help = cli_test::RunProgram(tool, {"--help"}, dir.path().string());
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << help.out;
    const Ran other = cli_test::RunProgram(tool, {"--nonsense"}, dir.path().string());
    EXPECT_EQ(other.code, 2);
    EXPECT_EQ(other.err.rfind("usage: ", 0), 0u) << other.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

}  // namespace
