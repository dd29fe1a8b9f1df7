// ostrel-cli run as a user runs it, on the simulated camera and on files built by
// testing/raw_dump_builder.h: golden log lines, exit codes and the files it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "camera_sim/factory_firmware.h"
#include "cli/console_services.h"
#include "cli/json_writer.h"
#include "cli/run_program.h"
#include "flasher/usb/camera_lock.h"
#include "testing/raw_dump_builder.h"
#include "testing/temp_dir.h"

namespace {

namespace fixture = ostrel::brn_fixture;
using cli_test::Ran;
using testing_support::TempDir;

constexpr char kIspIni[] =
    "[DevNo]\r\nChipID=10\r\n"
    "[Q960]\r\nParamAddressQ960=4096\r\nCoreAddressQ960=131072\r\nDramAddressQ960=4194304\r\n"
    "RomAddressQ960=65536\r\nSectorAddressQ960=64\r\nParamFile=param.bin\r\nIspFile=core.bin\r\n"
    "FwFile=fw.brn\r\nAutoPowerDownQ960=1\r\n";

constexpr char kFilesIni[] =
    "[FW]\r\nRes_0x100.res=FW.bin\r\n"
    "[RawA File List]\r\nRes_0x1.res=one.res\r\nRes_0x1f.res=thirty-one.res\r\n"
    "[RawB File List]\r\nRes_0x80.res=b128.res\r\n";

class OstrelCliTest : public ::testing::Test {
 protected:
  OstrelCliTest() {
    parts_ = fixture::SmallDump();
    dir_.Write("dump.raw", fixture::BuildRawDump(parts_));
    dir_.Write("fw.brn", fixture::BuildExpectedBrn(parts_, 256));
    dir_.Write("param.bin", fixture::PatternBytes(300, 5));
    dir_.Write("core.bin", fixture::PatternBytes(8192, 6));
    dir_.Write("Isp.ini", kIspIni);
  }
  Ran Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", dir_.path().string()});
    return cli_test::RunProgram(OSTREL_CLI, args, dir_.path().string());
  }

  fixture::RawDumpParts parts_;
  TempDir dir_;
};

TEST_F(OstrelCliTest, SimulatedVerifiedBurnPrintsTheFlashersLogAndReadsTheImageBack) {
  const Ran ran = Run({"burn", "--verify", "--simulate", "--no-backup"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out,
            "Simulated camera: no real camera is used; waits run on a virtual clock.\n"
            "Download " +
                dir_.File("param.bin") + " ...\n  Begin ... 0x1000(0x12c)\n  OK!\n" + "Download " +
                dir_.File("core.bin") + " ...\n  Begin ... 0x20000(0x2000)\n  OK!\n" +
                "Download firmware " + dir_.File("fw.brn") +
                " ...\n  Write File Prepare...\n  Write File....\n"
                "ISP Version(3,2,1,0)\n"
                "No backup is made before this burn: the backup is off.\n"
                "ISP Write File OK !!!\n\n"
                "Read resource fw.brn.raw ...\n  Begin ... 0x400000(0x10d6)\n  OK!\n"
                "  CORVANE Q960 BRN Header ...\nRead Verify Success !!!\n");
  EXPECT_EQ(dir_.Read("fw.brn.raw.brn"), dir_.Read("fw.brn"));
  // Progress of the transfers went to standard error as plain lines (not a terminal).
  for (const std::string& line :
       {"progress Download firmware " + dir_.File("fw.brn") + ": 100% (4352 of 4352 bytes)\n",
        std::string("progress Read resource fw.brn.raw: 100% (4310 of 4310 bytes)\n")}) {
    EXPECT_NE(ran.err.find(line), std::string::npos) << ran.err;
  }
}

TEST_F(OstrelCliTest, JsonReportsTheOperationAsOneObject) {
  const Ran ran = Run({"versions", "--simulate", "--json"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.out, R"({"command":"versions","ok":true,"result":0,"exit_code":0,"simulated":true,)"
                     R"("transport":"simulated camera","config":)" +
                         cli::JsonQuote(dir_.File("Isp.ini")) +
                         R"j(,"log":["AP Version(2,1,0,7)",)j"
                         R"j("F/W Version(1,0,3,9) [Corvane]","F/W Version(5,5,2,0) [Customer]"],)j"
                         R"("status":"","caption":"","messages":[],"elapsed_ms":0})"
                         "\n");
  // The burn's waits (restart, done-flag polls) pass on the virtual clock.
  const Ran burn = Run({"burn", "--simulate", "--json"});
  EXPECT_EQ(burn.code, 0) << burn.err;
  EXPECT_NE(burn.out.find(R"("caption":"ISP Q960 [5.5.2] - [3.2.1.0]")"), std::string::npos);
  EXPECT_EQ(burn.out.find(R"("elapsed_ms":0})"), std::string::npos);
}

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST_F(OstrelCliTest, ReadResourcesExportsTheCamerasResourcesIntoTheFolder) {
  std::filesystem::create_directory(dir_.path() / "out");
  dir_.Write("out/files.ini", kFilesIni);
  const Ran ran = Run({"read-resources", "out", "--simulate"});
  EXPECT_EQ(ran.code, 0) << ran.err << ran.out;
  EXPECT_NE(ran.out.find("Read Resource Files Success !!!\n"), std::string::npos);
  // The simulated camera holds a firmware of its own.
  const ostrel::FactoryFirmware& own = ostrel::CameraFactoryFirmware();
  EXPECT_EQ(dir_.Read("out/FW.bin"), Text(own.image));
  EXPECT_EQ(dir_.Read("out/A/one.res"), Text(own.section1[0].bytes));
  EXPECT_EQ(dir_.Read("out/B/b128.res"), Text(own.section1[1].bytes));
  EXPECT_EQ(dir_.Read("out/A/thirty-one.res"), Text(own.section2[0].bytes));

  // Read-out files are there now: without --yes the question is answered Cancel.
  const Ran again = Run({"read-resources", "out", "--simulate"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("Files are existed, do you want to overwrite them?"), std::string::npos);
  EXPECT_EQ(Run({"read-resources", "out", "--simulate", "--yes"}).code, 0);
}

TEST_F(OstrelCliTest, BurnKeepsTheCamerasFirmwareAndBackupsListsAndChecksIt) {
  const std::string own = Text(ostrel::FactoryBrn(ostrel::CameraFactoryFirmware()));
  const Ran burn = Run({"burn", "--verify", "--simulate"});
  EXPECT_EQ(burn.code, 0) << burn.err << burn.out;
  const size_t kept_at = burn.out.find("Backup kept: " + dir_.File("Backups/camera-before-fw-"));
  ASSERT_NE(kept_at, std::string::npos) << burn.out;
  EXPECT_LT(kept_at, burn.out.find("ISP Write File OK !!!"));
  EXPECT_NE(burn.out.find("Read Verify Success !!!"), std::string::npos);

  const Ran backup = Run({"backup", "kept", "--simulate", "--json"});
  EXPECT_EQ(backup.code, 0) << backup.err << backup.out;
  const Ran list = Run({"backups", "kept", "--json"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find(R"("hash_matches":true)"), std::string::npos) << list.out;
  std::string kept_file;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "kept")) {
    if (entry.path().extension() == ".brn") kept_file = entry.path().string();
  }
  ASSERT_FALSE(kept_file.empty());
  EXPECT_EQ(testing_support::ReadFileBytes(kept_file), own);

  // A backup changed since it was kept is listed as such and never restored.
  std::string changed = own;
  changed[100] ^= 1;
  testing_support::WriteFileBytes(kept_file, changed);
  const Ran changed_list = Run({"backups", "kept"});
  EXPECT_EQ(changed_list.code, 1);
  EXPECT_NE(changed_list.out.find("CHANGED"), std::string::npos) << changed_list.out;
  // A folder that is not there, or an index that cannot be read, is told and is no success.
  EXPECT_EQ(Run({"backups", "no-such-folder"}).code, 3);
  std::filesystem::rename(dir_.path() / "kept" / "backups.ini", dir_.path() / "index.ini");
  std::filesystem::create_directory(dir_.path() / "kept" / "backups.ini");
  const Ran unreadable = Run({"backups", "kept"});
  EXPECT_EQ(unreadable.code, 3);
  EXPECT_NE(unreadable.err.find("backups.ini: cannot be read"), std::string::npos)
      << unreadable.err;
  std::filesystem::remove(dir_.path() / "kept" / "backups.ini");
  std::filesystem::rename(dir_.path() / "index.ini", dir_.path() / "kept" / "backups.ini");

  const Ran restore = Run({"restore", kept_file, "--simulate"});
  EXPECT_EQ(restore.code, 1);
  EXPECT_NE(restore.out.find("Restore refused: " + kept_file + " no longer matches"),
            std::string::npos)
      << restore.out;
  EXPECT_EQ(restore.out.find("Download "), std::string::npos) << "nothing may be sent";
}

// Every flow passes against the strict camera (the default) and the kind one alike, and says so
// in its last line.
TEST_F(OstrelCliTest, EveryFlowPassesAgainstTheStrictAndTheKindCamera) {
  struct Flow {
    std::vector<std::string> args;
    const char* last;
  };
  dir_.Write("single.bin", fixture::PatternBytes(1000, 8));
  for (const char* camera : {"strict", "kind"}) {
    SCOPED_TRACE(camera);
    std::filesystem::remove_all(dir_.path() / "Backups");
    std::filesystem::remove_all(dir_.path() / "out");
    std::filesystem::create_directories(dir_.path() / "out");
    ASSERT_EQ(Run({"backup", "--simulate", "--camera", camera}).code, 0);
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "Backups")) {
      if (entry.path().extension() == ".brn") kept = entry.path().string();
    }
    ASSERT_FALSE(kept.empty());
    const Flow flows[] = {
        {{"burn", "--no-backup"}, "ISP Write File OK !!!\n"},
        {{"burn"}, "ISP Write File OK !!!\n"},
        {{"burn", "--verify", "--no-backup"}, "Read Verify Success !!!\n"},
        {{"burn", "--verify"}, "Read Verify Success !!!\n"},
        {{"read-resources", "out", "--yes"}, "Read Resource Files Success !!!\n"},
        {{"burn-single", "single.bin"}, "ISP Write File OK.\n"},
        {{"restore", kept}, "Read Verify Success !!!\n"},
        {{"restore", kept, "--no-backup"}, "Read Verify Success !!!\n"},
    };
    for (const Flow& flow : flows) {
      std::vector<std::string> args = flow.args;
      args.insert(args.end(), {"--simulate", "--camera", camera});
      const Ran ran = Run(args);
      const std::string last = flow.last;
      EXPECT_EQ(ran.code, 0) << flow.args[0] << "\n" << ran.out << ran.err;
      ASSERT_GE(ran.out.size(), last.size());
      EXPECT_EQ(ran.out.substr(ran.out.size() - last.size()), last) << ran.out;
    }
  }
  EXPECT_EQ(Run({"versions", "--camera", "kind"}).code, 2) << "only with --simulate";
  const Ran unknown = Run({"versions", "--simulate", "--camera", "lenient"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("unknown camera \"lenient\"; cameras: strict kind"), std::string::npos)
      << unknown.err;
}

TEST_F(OstrelCliTest, RestoreBurnsAKeptBackupWithVerify) {
  ASSERT_EQ(Run({"backup", "--simulate"}).code, 0);
  std::string kept_file;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "Backups")) {
    if (entry.path().extension() == ".brn") kept_file = entry.path().string();
  }
  ASSERT_FALSE(kept_file.empty());
  const Ran restore = Run({"restore", kept_file, "--simulate", "--no-backup"});
  EXPECT_EQ(restore.code, 0) << restore.err << restore.out;
  EXPECT_NE(restore.out.find("Download firmware " + kept_file), std::string::npos);
  EXPECT_NE(restore.out.find("Read Verify Success !!!"), std::string::npos);
  // The read-back lies beside the firmware of Isp.ini, never among the backups.
  const std::string name = std::filesystem::path(kept_file).filename().string();
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / (name + ".raw")));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "Backups")) {
    EXPECT_EQ(entry.path().filename().string().find(".brn.raw"), std::string::npos) << entry.path();
  }
  // Isp.ini still names the firmware it named.
  EXPECT_EQ(dir_.Read("Isp.ini"), kIspIni);
}

TEST_F(OstrelCliTest, ConvertAndExportWorkOnFilesAlone) {
  const Ran convert = Run({"convert", "dump.raw", "made.brn", "--id", "0x100"});
  EXPECT_EQ(convert.code, 0) << convert.err;
  EXPECT_EQ(convert.out, "  CORVANE Q960 BRN Header ...\n");
  EXPECT_EQ(dir_.Read("made.brn"), fixture::BuildExpectedBrn(parts_, 256));

  std::filesystem::create_directory(dir_.path() / "res");
  dir_.Write("res/files.ini", kFilesIni);
  const Ran ex = Run({"export", "made.brn", "res", "--json"});
  EXPECT_EQ(ex.code, 0) << ex.err;
  EXPECT_EQ(ex.out.find(R"({"command":"export","ok":true,"result":0,"exit_code":0,)"), 0u);
  EXPECT_NE(ex.out.find(R"("file":"made.brn","folder":"res")"), std::string::npos);
  EXPECT_EQ(dir_.Read("res/A/one.res"), parts_.section1[0].bytes);

  dir_.Write("bad.brn", "CORVANE Q960 not really");
  const Ran bad = Run({"export", "bad.brn", "res"});
  EXPECT_EQ(bad.code, 3);
  EXPECT_NE(bad.err.find("bad.brn"), std::string::npos);

  // An export that stops at a name leading out of its folder says so as the window's box would.
  std::filesystem::create_directory(dir_.path() / "stop");
  dir_.Write("stop/files.ini", "[RawA File List]\r\nRes_0x1f.res=..\\..\\evil.res\r\n");
  const Ran stopped = Run({"export", "made.brn", "stop"});
  EXPECT_EQ(stopped.code, 1);
  EXPECT_NE(stopped.err.find("[ostrel-cli] Export file error, break!"), std::string::npos)
      << stopped.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "evil.res"));
}

// The demo folder as ./x run makes it (chip code 10): a verified burn, a single-file burn, a
// resource read-out and a conversion all succeed there on the simulated camera.
TEST(OstrelCliDemoTest, EveryCommandSucceedsInTheDemoFolder) {
  TempDir dir;
  const std::string demo = (dir.path() / "demo").string();
  const Ran made = cli_test::RunProgram(MAKE_DEMO, {demo}, dir.path().string());
  ASSERT_EQ(made.code, 0) << made.err;
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"burn", "--verify"}, "Read Verify Success !!!\n"},
      {{"burn-single", "firmware.brn"}, "ISP Write File OK.\n"},
      {{"read-resources", "out"}, "Read Resource Files Success !!!\n"},
      {{"convert", "out/firmware.brn.raw", "again.brn"}, "  CORVANE Q960 BRN Header ...\n"},
  };
  std::filesystem::create_directory(dir.path() / "demo" / "out");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--config", demo};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args[0] != "convert") args.push_back("--simulate");
    const Ran ran = cli_test::RunProgram(OSTREL_CLI, args, demo);
    EXPECT_EQ(ran.code, 0) << c.args[0] << ": " << ran.err << ran.out;
    EXPECT_NE(ran.out.find(c.line), std::string::npos) << c.args[0] << ": " << ran.out;
  }
  EXPECT_EQ(
      testing_support::ReadFileBytes((dir.path() / "demo" / "again.brn").string()),
      testing_support::ReadFileBytes((dir.path() / "demo" / "out" / "firmware.brn.brn").string()));
}

TEST_F(OstrelCliTest, FailuresMapToTheirDocumentedExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* in_err;
  };
  std::filesystem::remove(dir_.path() / "core.bin");
  const Case cases[] = {
      {"missing core file", {"burn", "--simulate"}, 3, "core.bin"},
      {"unknown command", {"flash"}, 2, "unknown command"},
      {"operand missing", {"burn-single"}, 2, "operand"},
      {"option of another command", {"versions", "--verify"}, 2, "belong to burn"},
      {"folder is a file", {"read-resources", "Isp.ini", "--simulate"}, 3, "Isp.ini: not a folder"},
      {"bad raw dump", {"convert", "Isp.ini", "x.brn"}, 3, "convert failed"},
  };
  for (const Case& c : cases) {
    const Ran ran = Run(c.args);
    EXPECT_EQ(ran.code, c.code) << c.name;
    EXPECT_NE(ran.err.find(c.in_err), std::string::npos) << c.name << ": " << ran.err;
  }
}

TEST_F(OstrelCliTest, SingleFileBurnKeepsItsBlocksWhateverTheChipSettings) {
  // ChipID=10: the chip's settings are loaded first (the simulated camera holds the firmware
  // of Isp.ini), which switches the KVRQ960 transfer sizes; the single-file burn keeps its own.
  dir_.Write("single.bin", fixture::PatternBytes(1000, 8));
  const Ran ran = Run({"burn-single", "single.bin", "--simulate"});
  EXPECT_EQ(ran.code, 0) << ran.err << ran.out;
  EXPECT_NE(ran.out.find("ISP Write File OK.\n"), std::string::npos) << ran.out;
}

TEST_F(OstrelCliTest, NoCameraIsExitCodeFiveForEveryCameraCommand) {
  // Ids no camera has: the libusb transport finds nothing (or no USB stack at all).
  dir_.Write("Isp.ini", std::string(kIspIni) + "[Usb]\r\nVendorId=0xFFFE\r\nProductId=0xFFFD\r\n");
  std::filesystem::create_directory(dir_.path() / "out");
  const std::vector<std::string> commands[] = {{"versions"},
                                               {"burn"},
                                               {"burn", "--verify"},
                                               {"burn", "--param-only"},
                                               {"read-resources", "out"},
                                               {"burn-single", "fw.brn"}};
  for (const auto& args : commands) {
    const Ran ran = Run(args);
    EXPECT_EQ(ran.code, 5) << args[0] << ": " << ran.err;
    EXPECT_NE(ran.err.find("camera not found"), std::string::npos) << args[0];
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "fw.brn.raw")) << args[0];
  }
}

TEST_F(OstrelCliTest, CameraThatDoesNotReturnInTimeEndsTheBurnWithItsOwnCode) {
  // The kind camera's restart takes 3 s; a 1 s limit runs out first.
  const Ran ran = Run({"burn", "--simulate", "--camera", "kind", "--wait", "1"});
  EXPECT_EQ(ran.code, 14);
  EXPECT_NE(ran.out.find("Camera did not come back within 1 s\n"), std::string::npos);
  EXPECT_EQ(ran.out.find("ISP Write File OK !!!"), std::string::npos);
}

// The simulated camera's faults by name, from the command line or from [Simulator] in Isp.ini:
// each run ends with its line and exit code, and none claims success it did not have.
TEST_F(OstrelCliTest, SimulatedFaultsEndTheRunWithTheirLineAndCode) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string ini_extra;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"flip-byte",
       {"burn", "--verify", "--simulate", "--fault", "flip-byte", "--no-backup"},
       "",
       1,
       "Verify Fail !!!\n"},
      {"truncated-readback from Isp.ini",
       {"burn", "--verify", "--simulate", "--no-backup"},
       "[Simulator]\r\nFault=truncated-readback\r\n",
       3,
       "Convert BRN File Fail !!!\n"},
      {"stall",
       {"burn", "--simulate", "--fault", "stall", "--no-backup"},
       "",
       6,
       "ISP Write File Fail.\n"},
      // With the backup on, a read-out that fails stops the burn before anything is written.
      {"truncated-readback stops the backup",
       {"burn", "--simulate", "--fault", "truncated-readback"},
       "",
       3,
       "Nothing was burnt: the camera could not be backed up first (untick the backup to burn "
       "without one).\n"},
      // A read-out that a second one does not confirm is never kept, and nothing is burnt.
      {"flip-byte stops the backup",
       {"burn", "--verify", "--simulate", "--fault", "flip-byte"},
       "",
       1,
       "Backup failed: two read-outs of the camera's firmware differ, so neither is kept. Check "
       "the USB cable and try again.\n"},
      {"stall stops the backup",
       {"burn", "--simulate", "--fault", "stall"},
       "",
       6,
       "Backup failed: the camera's firmware could not be read.\n"},
      {"no-return",
       {"burn", "--simulate", "--fault", "no-return"},
       "",
       14,
       "Camera did not come back within 120 s\n"},
      {"slow-return",
       {"burn", "--simulate", "--fault", "slow-return"},
       "",
       14,
       "Camera did not come back within 120 s\n"},
      {"other-id not listed",
       {"burn", "--simulate", "--fault", "other-id"},
       "",
       14,
       "Camera did not come back within 120 s\n"},
      {"other-id listed in [Usb]",
       {"burn", "--verify", "--simulate", "--fault", "other-id"},
       "[Usb]\r\nIds=04fc:0961\r\n",
       0,
       "Read Verify Success !!!\n"},
      {"padded read-back",
       {"burn", "--verify", "--simulate"},
       "[Simulator]\r\nRawDump=padded\r\n",
       0,
       "Read Verify Success !!!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("Isp.ini", kIspIni + c.ini_extra);
    const Ran ran = Run(c.args);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    EXPECT_NE(ran.out.find(c.line), std::string::npos) << ran.out;
    if (c.code != 0) {
      EXPECT_EQ(ran.out.find("Success"), std::string::npos);
    }
    if (std::string(c.name).find("stops the backup") != std::string::npos) {
      EXPECT_EQ(ran.out.find("ISP Write File"), std::string::npos) << "nothing may be burnt";
    }
  }
  const Ran unknown = Run({"burn", "--simulate", "--fault", "melt"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("unknown fault \"melt\"; faults: stall short-reply"),
            std::string::npos);
  EXPECT_EQ(Run({"burn", "--fault", "stall"}).code, 2) << "a fault needs the simulator";
}

// The simulated camera reads its firmware back with a writer of its own: a converter that drops
// a byte of each raw section's end (given to the program by a test build's own main) fails the
// verified burn, where a read-back made by the converter run backwards would have agreed with it.
// An empty core or one at another address never gets that far.
TEST_F(OstrelCliTest, WhatTheFlasherGetsWrongTheSimulatedCameraCatches) {
  const Ran dropping = cli_test::RunProgram(
      OSTREL_CLI_DROPPING_CONVERTER,
      {"--config", dir_.path().string(), "burn", "--verify", "--simulate", "--no-backup"},
      dir_.path().string());
  EXPECT_EQ(dropping.code, 3) << dropping.err;
  EXPECT_NE(dropping.out.find("Convert BRN File Fail !!!\n"), std::string::npos) << dropping.out;
  EXPECT_EQ(Run({"burn", "--verify", "--simulate"}).code, 0) << "the same burn, sound converter";

  struct Change {
    std::string from, to;
    int code;  // the flasher refuses an empty file itself; a misplaced core the camera refuses
  } changes[] = {{"IspFile=core.bin", "IspFile=empty.bin", 3},
                 {"CoreAddressQ960=131072", "CoreAddressQ960=0", 14}};
  for (const Change& c : changes) {
    SCOPED_TRACE(c.to);
    dir_.Write("empty.bin", "");
    std::string ini = kIspIni;
    ini.replace(ini.find(c.from), c.from.size(), c.to);
    dir_.Write("Isp.ini", ini);
    const Ran ran = Run({"burn", "--verify", "--simulate"});
    EXPECT_EQ(ran.code, c.code);
    EXPECT_EQ(ran.out.find("ISP Write File OK"), std::string::npos);
    EXPECT_EQ(ran.out.find("Success"), std::string::npos);
  }
}

// The wrong file never goes out: every file is checked against its role before anything is
// sent. A doubt refuses the run unless --force; an output that cannot be written refuses it
// even then.
TEST_F(OstrelCliTest, AFileThatDoesNotFitItsRoleIsRefusedUnlessForced) {
  dir_.Write("note.txt", "This is not firmware, only a short note.\n");
  dir_.Write("image.bin", fixture::PatternBytes(1 << 20, 9));
  const std::string huge = dir_.Write("huge.bin", "");
  std::filesystem::resize_file(huge, uint64_t{4} << 30);
  struct Case {
    const char* name;
    std::string from, to;  // in Isp.ini
    std::vector<std::string> args;
    int code;
    std::string line;  // in the output
  } cases[] = {
      {"a note as firmware",
       "FwFile=fw.brn",
       "FwFile=note.txt",
       {"burn", "--simulate", "--no-backup"},
       3,
       "Nothing sent: " + dir_.File("note.txt") +
           " (not a firmware image: 41 bytes, no BRN header)\n"},
      {"the same, forced",
       "FwFile=fw.brn",
       "FwFile=note.txt",
       {"burn", "--simulate", "--no-backup", "--force"},
       0,
       "Sent anyway: " + dir_.File("note.txt") +
           " (not a firmware image: 41 bytes, no BRN header)\n"},
      {"an image as parameter file",
       "ParamFile=param.bin",
       "ParamFile=image.bin",
       {"burn", "--param-only", "--simulate"},
       3,
       "Nothing sent: " + dir_.File("image.bin") +
           " (not a parameter file: 1048576 bytes, more than 65536 bytes)\n"},
      {"a sparse 4 GiB single-file image",
       "",
       "",
       {"burn-single", "huge.bin", "--simulate"},
       3,
       "Nothing sent: huge.bin (not a single-file image: 4294967296 bytes, more than 65535 "
       "blocks of 128 bytes)\n"},
      {"read-back name taken by a folder, forced",
       "",
       "",
       {"burn", "--verify", "--simulate", "--no-backup", "--force"},
       3,
       "Nothing sent: cannot write " + dir_.File("fw.brn.raw") +
           ": a folder stands in its place\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini = kIspIni;
    if (!c.from.empty()) ini.replace(ini.find(c.from), c.from.size(), c.to);
    dir_.Write("Isp.ini", ini);
    std::filesystem::remove_all(dir_.path() / "fw.brn.raw");
    if (std::string(c.name).find("folder") != std::string::npos) {
      std::filesystem::create_directory(dir_.path() / "fw.brn.raw");
    }
    const Ran ran = Run(c.args);
    EXPECT_EQ(ran.code, c.code) << ran.err << ran.out;
    EXPECT_NE(ran.out.find(c.line), std::string::npos) << ran.out;
    // Refused means nothing went to the camera.
    EXPECT_EQ(ran.out.find("Download") == std::string::npos, c.code != 0) << ran.out;
  }
}

// --wait is bounded, and on the simulated camera a wait of a day takes no time: the virtual
// clock jumps to the camera's return or to the bound instead of ticking through it.
TEST_F(OstrelCliTest, WaitIsBoundedAndTheVirtualClockJumpsToTheNextEvent) {
  for (const char* wait : {"0", "86401", "99999999999999999999", "10x"}) {
    const Ran ran = Run({"burn", "--simulate", "--wait", wait});
    EXPECT_EQ(ran.code, 2) << wait;
    EXPECT_NE(ran.err.find("--wait needs a number of seconds from 1 to 86400"), std::string::npos)
        << ran.err;
  }
  auto elapsed_ms = [](const std::string& json) {
    const size_t at = json.find("\"elapsed_ms\":");
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + 13));
  };
  const Ran never = Run(
      {"burn", "--simulate", "--no-backup", "--json", "--fault", "no-return", "--wait", "86400"});
  EXPECT_EQ(never.code, 14) << never.err;
  EXPECT_NE(never.out.find("Camera did not come back within 86400 s"), std::string::npos);
  EXPECT_GE(elapsed_ms(never.out), 86400 * 1000);
  EXPECT_LT(elapsed_ms(never.out), 86500 * 1000) << "the bound, not beyond";
  // A camera back after ten minutes is met when it comes, not at the bound.
  const Ran slow = Run(
      {"burn", "--simulate", "--no-backup", "--json", "--fault", "slow-return", "--wait", "86400"});
  EXPECT_EQ(slow.code, 0) << slow.err << slow.out;
  EXPECT_GE(elapsed_ms(slow.out), 10 * 60 * 1000);
  EXPECT_LT(elapsed_ms(slow.out), 20 * 60 * 1000);
}

#ifndef _WIN32
// Two flashers never talk to one camera at once: with the camera's lock held elsewhere, a run
// on a USB camera is refused with a line that says why (a simulated camera is each run's own).
TEST_F(OstrelCliTest, ACameraHeldByAnotherFlasherIsRefusedWithAClearLine) {
  const char* old_tmpdir = std::getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  dir_.Write("Isp.ini", std::string(kIspIni) + "[Usb]\r\nVendorId=0xFFFE\r\nProductId=0xFFFD\r\n");
  ostrel::CameraLock other;
  ASSERT_TRUE(other.TryTake(ostrel::DefaultCameraLockPath()));
  const Ran busy = Run({"versions"});
  EXPECT_EQ(busy.code, 16) << busy.err;
  EXPECT_NE(busy.err.find("Another flasher is working with the camera"), std::string::npos)
      << busy.err;
  other.Release();
  EXPECT_EQ(Run({"versions"}).code, 5) << "free again: the search for the camera runs";
  if (old_tmpdir) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}
#endif

TEST_F(OstrelCliTest, HelpDocumentsEveryCommandAndExitCode) {
  const Ran help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("removes\nthe working files that a killed run left behind"),
            std::string::npos);
  for (const char* code : {"   0  success", "   5  camera not found", "  13  the camera's done",
                           "  14  the camera did not come back",
                           "  15  with --replay: the flasher did not ask what the trace holds",
                           "  16  another flasher is working with the camera"}) {
    EXPECT_NE(help.out.find(code), std::string::npos) << code;
  }
  for (const char* command :
       {"versions", "burn", "read-resources", "burn-single", "convert", "export"}) {
    const Ran one = Run({command, "--help"});
    EXPECT_EQ(one.out.find(std::string("Usage: ostrel-cli ") + command), 0u) << command;
  }
}

TEST(ProgressBar, FillsInProportionAndClampsOverrun) {
  EXPECT_EQ(cli::ProgressBar(0, 10, 10), "[          ]   0%");
  EXPECT_EQ(cli::ProgressBar(5, 10, 10), "[#####     ]  50%");
  EXPECT_EQ(cli::ProgressBar(15, 10, 10), "[##########] 100%");
  EXPECT_EQ(cli::ProgressBar(1, 0, 10), "");
}

}  // namespace
