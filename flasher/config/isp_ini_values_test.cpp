// Values of Isp.ini as operators write them: numbers with a comment behind them, the backup
// switch in words, simulator faults by name, and a file over its bound.
#include <gtest/gtest.h>

#include "camera_sim/simulator_settings.h"
#include "flasher/backup/backup_store.h"
#include "flasher/config/isp_config.h"
#include "flasher/usb/usb_settings.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

using testing_support::RecordingLog;
using testing_support::TempDir;
using Strings = std::vector<std::string>;

// Same set-up as the config tests: a temporary program folder holding Isp.ini, and a RecordingLog.
class IspIniValuesTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.path().string(); }
  std::string WriteIni(const std::string& text) { return dir_.Write("Isp.ini", text); }

  TempDir dir_;
  RecordingLog log_;
};

// Blanks, then ';' and a comment, are accepted by each reader: [Q960] numbers, the start-up ChipID
// and the [Usb] keys. A tab counts as a blank. FwFileID=-1 wraps to 0xFFFFFFFF and keeps its low
// 16 bits, 0xFFFF.
TEST_F(IspIniValuesTest, EveryNumberMayCarryACommentBehindBlanks) {
  const std::string path = WriteIni(
      "[DevNo]\r\nChipID=10 ; KVRQ960\r\n"
      "[Q960]\r\nDramAddressQ960=4194304 ; DRAM base\r\nCoreAddressQ960=0x20000\t; core\r\n"
      "IspTimeoutSec=12   ;polls\r\nFwFileID=-1 ; all bits\r\n"
      "[Usb]\r\nTransport=simulated        ; the demo\r\nVendorId=0x1234 ; vendor\r\n"
      "ArrivalPollMs=250       ; polling\r\nIds=04fc:0961           ; the core's id\r\n");
  IspSettings settings;
  // Refused is streamed, so a failure names the refused key.
  EXPECT_EQ(LoadChipSettings(kChipKvrq960, &settings, log_, folder()), 0) << settings.Refused;
  EXPECT_EQ(settings.DramAddress, 4194304u);
  EXPECT_EQ(settings.CoreAddress, 0x20000u);
  EXPECT_EQ(settings.IspTimeoutSec, 12);
  EXPECT_EQ(settings.FwFileID, 0xFFFF);
  StartupConfig startup;
  EXPECT_EQ(LoadStartupConfig(path, &startup), 0);
  EXPECT_EQ(startup.ChipID, 10);
  const UsbSettings usb = LoadUsbSettings(path);
  EXPECT_EQ(usb.kind, TransportKind::kSimulated);
  EXPECT_EQ(usb.vendor_id, 0x1234);
  EXPECT_EQ(usb.arrival_poll_ms, 250u);
  EXPECT_EQ(usb.more_ids, (std::vector<UsbId>{{0x04FC, 0x0961}}));
}

// Only blanks then ';' may follow a number. These are refused: ';' directly after the number,
// words without ';', '#', and a value that is only a comment. Refused keeps the whole text as
// "Key=value".
TEST_F(IspIniValuesTest, ANumberWithAnythingElseBehindItIsStillRefused) {
  for (const std::string value :
       {"4194304;DRAM base", "4194304 DRAM base", "4194304 # DRAM base", "; 4194304"}) {
    SCOPED_TRACE(value);
    WriteIni("[Q960]\r\nDramAddressQ960=" + value + "\r\n");
    IspSettings settings;
    EXPECT_EQ(LoadChipSettings(kChipKvrq960, &settings, log_, folder()), -1);
    EXPECT_EQ(settings.Refused, "DramAddressQ960=" + value);
  }
}

// A missing key means enabled, and words are matched without regard to case. A refused value
// leaves enabled true and fills refused. An empty value and "-1" are refused too.
TEST_F(IspIniValuesTest, TheBackupSwitchIsReadInWordsAndAnythingElseRefused) {
  const struct {
    const char* value;  // nullptr: no key
    bool enabled;
    bool refused;
  } cases[] = {
      {nullptr, true, false},  {"1", true, false},
      {"0", false, false},     {"yes", true, false},
      {"No", false, false},    {"TRUE", true, false},
      {"false", false, false}, {"On", true, false},
      {"oFF", false, false},   {"yes ; kept", true, false},
      {"maybe", true, true},   {"2", true, true},
      {"", true, true},        {"yes!", true, true},
      {"-1", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(no key)");
    // Rewritten for each case, so the no-key case holds only the section header.
    WriteIni(c.value ? std::string("[Backup]\r\nEnabled=") + c.value + "\r\n" : "[Backup]\r\n");
    const BackupSettings backup = LoadBackupSettings(IspIniPath(folder()), folder());
    EXPECT_EQ(backup.enabled, c.enabled);
    EXPECT_EQ(backup.refused.empty(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(RefusedBackupLine(backup),
                "Isp.ini [Backup] Enabled=" + std::string(c.value) +
                    ": not a switch (1/0, yes/no, true/false, on/off). Nothing is sent to the "
                    "camera.");
    }
  }
}

// The comment after ';' is dropped, and names are split at commas. Unknown names go to `unknown`,
// and the reason is checked only by its prefix (rfind from 0).
TEST_F(IspIniValuesTest, ASimulatorFaultThatIsNoneIsNamed) {
  const SimulatorSettings known =
      LoadSimulatorSettings(WriteIni("[Simulator]\r\nFault=stall ; the burn never starts\r\n"));
  EXPECT_EQ(known.faults, Strings{"stall"});
  EXPECT_EQ(UnknownFaultsReason(known), "");
  const SimulatorSettings unknown =
      LoadSimulatorSettings(WriteIni("[Simulator]\r\nFault=stall, nonsense\r\n"));
  EXPECT_EQ(unknown.unknown, Strings{"nonsense"});
  EXPECT_EQ(UnknownFaultsReason(unknown).rfind("unknown fault \"nonsense\"; faults: ", 0), 0u)
      << UnknownFaultsReason(unknown);
}

// Isp.ini is bounded: just over the bound it is refused whole, with its size and the bound, by
// the start-up, the burn settings and the save of the three files; just at it, it is read.
TEST_F(IspIniValuesTest, AnIspIniOverItsBoundIsRefusedWholeAndNeverRewritten) {
  const std::string settings_text = "[DevNo]\r\nChipID=10\r\n[Q960]\r\nCoreAddressQ960=4096\r\n";
  // Isp.ini starts with settings_text and is exactly kMaxIniFileSize bytes long; at the bound
  // every reader takes it.
  const std::string path = dir_.WriteSized("Isp.ini", settings_text, ini::kMaxIniFileSize);
  StartupConfig startup;
  std::string error;
  EXPECT_EQ(LoadStartupConfig(path, &startup, &error), 0);
  EXPECT_EQ(startup.ChipID, 10);
  IspSettings settings;
  EXPECT_EQ(LoadChipSettings(kChipKvrq960, &settings, log_, folder()), 0);
  EXPECT_EQ(settings.CoreAddress, 4096u);

  dir_.WriteSized("Isp.ini", settings_text, ini::kMaxIniFileSize + 1);
  // 1048577 is kMaxIniFileSize + 1.
  const std::string reason =
      path + ": 1048577 bytes (1.0 MiB), larger than 1048576 bytes (1 MiB), the most it may hold";
  StartupConfig untouched;
  // Returns 2 with the reason, and ChipID stays 0.
  EXPECT_EQ(LoadStartupConfig(path, &untouched, &error), 2);
  EXPECT_EQ(error, reason);
  EXPECT_EQ(untouched.ChipID, 0);
  settings = IspSettings{};
  // Refused whole: RefusedFile is set, CoreAddress is not taken, and one line is logged.
  EXPECT_EQ(LoadChipSettings(kChipKvrq960, &settings, log_, folder()), -1);
  EXPECT_TRUE(settings.RefusedFile);
  EXPECT_EQ(settings.CoreAddress, 0u);
  EXPECT_EQ(log_.log(),
            Strings{"Isp.ini cannot be used: " + reason + ". Nothing is sent to the camera."});
  settings.FwFile = dir_.File("fw.bin");
  // The save fails with the same reason, and the unchanged size shows the file was not rewritten.
  EXPECT_FALSE(SaveChipFiles(kChipKvrq960, &settings, folder(), &error));
  EXPECT_EQ(error, reason);
  EXPECT_EQ(std::filesystem::file_size(path), ini::kMaxIniFileSize + 1);
}

}  // namespace
}  // namespace ostrel
