// The flasher's window driven as an operator drives it, against the simulated camera.
#include "flasher/app/flasher_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QProcess>
#include <QTimer>
#include <filesystem>

#include "camera_sim/factory_firmware.h"
#include "flasher/app/about_dialog.h"
#include "flasher/app/restore_dialog.h"
#include "flasher/app/select_files_dialog.h"
#include "flasher/app/startup_image.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/transfer_sizes.h"
#include "testing/flasher_window_fixture.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing_support::FlasherWindowFixture;

// Builds a QString from UTF-8 bytes. The expected window texts below that hold characters outside
// ASCII are written this way.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Members used unqualified below, such as dir_, camera_, dialogs_, modal_, clock_, Create(),
// Click(), Press() and WaitIdle(), come from FlasherWindowFixture; this class only adds two
// helpers.
class FlasherWindowTest : public FlasherWindowFixture {
 protected:
  // Copies the file's contents char by char into bytes, so they compare directly with the
  // simulated camera's Memory() and Storage() vectors.
  std::vector<uint8_t> FileBytes(const char* name) {
    const std::string s = dir_.Read(name);
    return {s.begin(), s.end()};
  }
  // Scans every control request the simulated camera recorded and answers whether any carried
  // `request`. The tests use it to prove that a step reached the camera, or never did, e.g. that
  // no kReqStartBurn follows a cancelled wait.
  bool CameraSaw(uint8_t request) {
    for (const auto& r : camera_.ControlRequests()) {
      if (r.request == request) return true;
    }
    return false;
  }
};

// Each case first removes Isp.ini, so the "no Isp.ini" case really starts without the file. Chip
// codes 3 and 10 give KVRQ960 mode; 1, 11 and a missing file give unsupported-chip mode.
TEST_F(FlasherWindowTest, ChipCodeFixesTheModeAtStartUp) {
  struct Case {
    const char* name;
    std::optional<int> chip;  // nullopt: no Isp.ini
    bool kvrq960;
  };
  const Case cases[] = {{"chip 3", 3, true},
                        {"chip 10", 10, true},
                        {"chip 11", 11, false},
                        {"chip 1", 1, false},
                        {"no Isp.ini", std::nullopt, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // fs::remove returns false rather than failing when the file is already gone, as it is on the
    // first case.
    fs::remove(dir_.File("Isp.ini"));
    if (c.chip) WriteIni(*c.chip);
    FlasherDialog& form = Create();
    EXPECT_EQ(form.Kvrq960Mode(), c.kvrq960);
    EXPECT_EQ(form.Kvrq960Radio->isChecked(), c.kvrq960);
    if (c.kvrq960) {
      EXPECT_EQ(form.windowTitle(), "ISP Q960 [5.5.2]");
      // Chip 3 also ends with ChipID 10 here, so both KVRQ960 codes leave the same start-up config
      // behind.
      EXPECT_EQ(form.startup().ChipID, 10);
      const QStringList log = form.LogLines();
      // KVRQ960 mode starts with a 15-line explanation in the log; only the first, the ninth and
      // the last lines are pinned.
      ASSERT_EQ(log.size(), 15);
      EXPECT_EQ(log.front(), U("ISP Function Explain\xEF\xBC\x9A"));
      EXPECT_EQ(log[8], "  of dram param, Isp core and ");
      EXPECT_EQ(log.back(), "  from camera.");
      EXPECT_EQ(form.settings().FwFile, dir_.File("fw.bin"));
      // The mode also fixes the session's transfer block size: kChipBlockSize for the KVRQ960,
      // kStartBlockSize otherwise.
      EXPECT_EQ(form.session().transfer_sizes().block, kChipBlockSize);
    } else {
      EXPECT_EQ(form.windowTitle(), "Ostrel V5.4.3");
      EXPECT_EQ(form.LogLines(), QStringList{"This AP is not support the chip!"});
      // In unsupported-chip mode ChipID keeps the code that was read, and 0 when there is no
      // Isp.ini (hence value_or(0)).
      EXPECT_EQ(form.startup().ChipID, c.chip.value_or(0));
      EXPECT_EQ(form.settings().FwFile, "");
      EXPECT_EQ(form.session().transfer_sizes().block, kStartBlockSize);
    }
    // The three operation buttons are there in both modes; the other chips' controls are not.
    EXPECT_TRUE(form.IspButton->isVisible() && form.IspButton->isEnabled());
    // Neither mode shows or enables the other chips' radios or the chip combo.
    for (QWidget* hidden : std::initializer_list<QWidget*>{form.Kvrq71Radio, form.Kvrq72Radio,
                                                           form.Kvrq74Radio, form.ChipCombo}) {
      EXPECT_FALSE(hidden->isVisible());
      EXPECT_FALSE(hidden->isEnabled());
    }
  }
}

TEST_F(FlasherWindowTest, ProductVersionShowsInTheCaptionAndTheAboutBox) {
  struct Case {
    ProductVersionWords version;
    const char* caption;
    const char* about;
  };
  const Case cases[] = {{{5, 5, 2, 0}, "ISP Q960 [5.5.2]", "FRM Version 5.5.2"},
                        {{5, 5, 2, 7}, "ISP Q960 [5.5.2.7]", "FRM[5.5.2.7]"}};
  WriteIni(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    // Set before Create() so that the window built for this case carries the case's version.
    version_ = c.version;
    FlasherDialog& form = Create();
    EXPECT_EQ(form.windowTitle(), c.caption);
    QString about_line;
    // The handler answers the next modal dialog. It reads the version line only if that dialog is
    // the About box: dynamic_cast on a pointer yields null for any other dialog, which would leave
    // about_line empty and fail the check below.
    modal_.Queue([&](QDialog& dialog) {
      auto* about = dynamic_cast<AboutDialog*>(&dialog);
      if (about) about_line = about->VersionLine->text();
      return int{QDialog::Accepted};
    });
    // Reached from the window's context menu.
    ASSERT_TRUE(form.actions().contains(form.AboutAction));
    EXPECT_EQ(form.AboutAction->text(), U("关于 Ostrel(&A)..."));
    form.AboutAction->trigger();
    EXPECT_EQ(modal_.titles.back(), U("关于 Ostrel"));
    EXPECT_EQ(about_line, c.about);
  }
}

// Each key checks one core button and one storage button. MaskRom=1, for example, checks Mask and
// Rom. A value other than 1 (MaskRom=2) checks nothing, and no key leaves all four unchecked.
TEST_F(FlasherWindowTest, MaskFlagKeysCheckTheirDisplayButtons) {
  struct Case {
    const char* keys;
    bool mask, normal, nand, rom;
  };
  const Case cases[] = {
      {"", false, false, false, false},
      {"MaskRom=1\n", true, false, false, true},
      {"MaskNand=1\n", true, false, true, false},
      {"NormalRom=1\n", false, true, false, true},
      {"NormalNand=1\n", false, true, true, false},
      {"MaskRom=1\nNormalNand=1\n", true, true, true, true},
      {"MaskRom=2\n", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // Isp.ini for chip 10 with a [MaskFlag] section made of the case's keys.
    WriteIni(10, std::string("[MaskFlag]\n") + c.keys);
    FlasherDialog& form = Create();
    EXPECT_EQ(form.MaskRadio->isChecked(), c.mask);
    EXPECT_EQ(form.NormalRadio->isChecked(), c.normal);
    EXPECT_EQ(form.NandRadio->isChecked(), c.nand);
    EXPECT_EQ(form.RomRadio->isChecked(), c.rom);
    // The four buttons only display Isp.ini's flags: none of them can be changed by the operator.
    for (QWidget* w : std::initializer_list<QWidget*>{form.MaskRadio, form.NormalRadio,
                                                      form.NandRadio, form.RomRadio}) {
      EXPECT_FALSE(w->isEnabled());
    }
  }
}

// The chip-2 conversion reads and writes in the process's current folder, not the program folder.
// So the test moves the current path into the test folder and restores it at the end.
TEST_F(FlasherWindowTest, ChipCodeTwoConvertsTheStartUpImageInTheCurrentFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  struct Case {
    int chip;
    bool input;
    bool output;
  };
  // Chip 2 with CORV504.BIN produces FiPDC3038.bin. Chip 3 with the same input produces nothing,
  // since only code 2 converts. Chip 2 without the input produces nothing and prints "file open
  // fail" on the console.
  const Case cases[] = {{2, true, true}, {3, true, false}, {2, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " input " << c.input);
    // Both files are removed on every pass so that an output left by an earlier case cannot
    // satisfy the exists check.
    fs::remove("CORV504.BIN");
    fs::remove("FiPDC3038.bin");
    // The console stream is emptied so that the find below sees only this case's start-up.
    console_.str("");
    // The input is exactly kStartupImageSize bytes long.
    if (c.input) dir_.Write("CORV504.BIN", std::string(kStartupImageSize, 'a'));
    WriteIni(c.chip);
    FlasherDialog& form = Create();
    // Chip 2 also opens the window in KVRQ960 mode.
    EXPECT_TRUE(form.Kvrq960Mode());
    EXPECT_EQ(fs::exists("FiPDC3038.bin"), c.output);
    // Nothing in the window tells about the conversion; a failure goes to the console.
    EXPECT_EQ(form.LogLines().size(), 15);
    EXPECT_EQ(console_.str().find("file open fail") != std::string::npos, c.chip == 2 && !c.input);
  }
  fs::current_path(before);
}

// Chip codes 3 and 10 both mean the KVRQ960.
class SilentBurnTest : public FlasherWindowTest, public testing::WithParamInterface<int> {};

// With CameraTakesItsTime the camera's return is held until LetCameraReturn(). The test can
// therefore look at the window between the first stage and the commit.
TEST_P(SilentBurnTest, AllFilesPresentBurnsWithoutAnyDialog) {
  CameraTakesItsTime();
  WriteIni(GetParam());
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  // First stage done: the buttons wait with the work item for the camera's return.
  EXPECT_FALSE(ButtonsEnabled());
  EXPECT_TRUE(form.dispatcher().ArrivalRegistered());
  LetCameraReturn();
  EXPECT_TRUE(modal_.titles.isEmpty());
  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(form.LogLines().back(), "ISP Write File OK !!!");
  EXPECT_EQ(form.settings().WorkItem, WorkItem::kBurn);
  // The parameter file goes first, as for chip 10.
  EXPECT_EQ(camera_.Memory(kParamAddress), FileBytes("param.txt"));
  // The ROM holds the firmware padded up to whole 256-byte units; a 1000-byte firmware gives (1000
  // + 255) / 256 * 256 = 1024 bytes.
  EXPECT_EQ(camera_.Storage(kRomAddress).value_or(std::vector<uint8_t>{}).size(),
            (firmware_.size() + 255) / 256 * 256);
  EXPECT_TRUE(ButtonsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Kvrq960Codes, SilentBurnTest, testing::Values(3, 10));

// Even with "Silent Mode" on, a missing core.bin raises its box first and then "Select Files". The
// handler counts the boxes at the moment "Select Files" appears, which proves that order, and
// rejects the dialog.
TEST_F(FlasherWindowTest, MissingFileInSilentModeShowsItsBoxThenSelectFiles) {
  WriteIni(10);
  fs::remove(dir_.File("core.bin"));
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  size_t boxes_when_selecting = 0;
  modal_.Queue([&](QDialog&) {
    boxes_when_selecting = dialogs_.boxes().size();
    return int{QDialog::Rejected};
  });
  Click(form.IspButton);
  WaitIdle();
  EXPECT_EQ(modal_.titles, QStringList{"Select Files"});
  EXPECT_EQ(boxes_when_selecting, 1u);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text,
            "Error Isp Files !!!\n" + dir_.File("core.bin") + " not found");
  // Cancel ends the flow: nothing goes to the camera.
  EXPECT_TRUE(camera_.ControlRequests().empty());
  EXPECT_TRUE(ButtonsEnabled());
}

// With "Param Only" ticked in "Select Files", only param.txt is sent, even though "Read Verify" is
// on. There is no firmware setup and no ISP state query, and WorkItem becomes kParamOnly.
TEST_F(FlasherWindowTest, ParamOnlyDownloadsTheParameterFileWhateverReadVerifySays) {
  WriteIni(10);
  FlasherDialog& form = Create();
  form.ReadVerifyCheck->setChecked(true);
  // The handler ticks the box and presses OK. select.result() then carries whatever OK set as the
  // dialog's result.
  modal_.Queue([](QDialog& dialog) {
    auto& select = dynamic_cast<SelectFilesDialog&>(dialog);
    select.ParamOnlyCheck->click();
    select.OkButton->click();
    return select.result();
  });
  Click(form.IspButton);
  WaitIdle();
  EXPECT_EQ(form.settings().WorkItem, WorkItem::kParamOnly);
  EXPECT_EQ(form.LogLines(),
            (QStringList{QString::fromStdString("Download " + dir_.File("param.txt") + " ..."),
                         "  Begin ... 0x1000(0x12c)", "  OK!", "Parameter download OK."}));
  EXPECT_EQ(camera_.Memory(kParamAddress), FileBytes("param.txt"));
  // No firmware setup reached the camera: the work item stopped after the parameter download.
  EXPECT_FALSE(camera_.last_firmware_setup());
  EXPECT_FALSE(CameraSaw(kReqGetIspState));
  EXPECT_TRUE(ButtonsEnabled());
}

// Isp.ini is rewritten with the three file names only when every file exists. With a missing
// firmware it stays byte for byte as it was, a box and a log line name the typed path, and no
// request reaches the camera.
TEST_F(FlasherWindowTest, ConfirmedFilesAreSavedOnlyWhenTheyPassTheCheck) {
  struct Case {
    const char* name;
    std::string fw_edit;  // typed into the firmware row
    bool saved;
  };
  const Case cases[] = {{"files present", "other.bin", true},
                        {"firmware missing", "missing.bin", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(10);
    dir_.Write("other.bin", firmware_);
    // The file written by WriteIni, kept so that a rejected selection can be shown to leave it
    // untouched.
    const std::string ini_before = dir_.Read("Isp.ini");
    // Boxes and camera requests are cleared on each pass, so the second case counts only its own.
    dialogs_.Clear();
    camera_.ClearRequests();
    FlasherDialog& form = Create();
    const std::string typed = dir_.File(c.fw_edit);
    modal_.Queue([&](QDialog& dialog) {
      auto& select = dynamic_cast<SelectFilesDialog&>(dialog);
      select.FwEdit->setText(QString::fromStdString(typed));
      select.OkButton->click();
      return select.result();
    });
    Click(form.IspButton);
    WaitIdle();
    const std::string ini = dir_.Read("Isp.ini");
    if (c.saved) {
      EXPECT_NE(ini.find("FwFile=" + typed), std::string::npos);
      EXPECT_NE(ini.find("ParamFile=" + dir_.File("param.txt")), std::string::npos);
      EXPECT_NE(ini.find("IspFile=" + dir_.File("core.bin")), std::string::npos);
      EXPECT_TRUE(camera_.last_firmware_setup());
    } else {
      EXPECT_EQ(ini, ini_before);
      ASSERT_EQ(dialogs_.boxes().size(), 1u);
      EXPECT_EQ(dialogs_.boxes()[0].text, "Error Fw Files !!!\n" + typed + " not found");
      EXPECT_EQ(form.LogLines().back().toStdString(), "File(s) not found! " + typed);
      EXPECT_TRUE(camera_.ControlRequests().empty());
    }
  }
}

// The whole verified burn on the simulator. The readback is written as fw.bin.raw.brn and equals
// the firmware, and the caption gains the ISP version the camera reports. off_window_thread() at 0
// means no dialog call was made off the window thread.
TEST_F(FlasherWindowTest, VerifiedBurnOnTheSimulatorSucceeds) {
  CameraTakesItsTime();
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  form.ReadVerifyCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  // The progress bar stays visible through the wait for the camera's return and is hidden again at
  // the end.
  EXPECT_TRUE(form.ProgressBar->isVisible());  // the wait for the camera's return
  LetCameraReturn();
  const QStringList log = form.LogLines();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.back(), "Read Verify Success !!!");
  EXPECT_TRUE(log.contains("ISP Version(3,2,1,0)"));
  EXPECT_EQ(form.windowTitle(), "ISP Q960 [5.5.2] - [3.2.1.0]");
  // The end state, not the last file in hand: the status line and the result line agree.
  EXPECT_EQ(form.StatusBar->currentMessage(), "Done: firmware burnt and verified.");
  EXPECT_EQ(form.ResultLine->text(), form.StatusBar->currentMessage());
  EXPECT_TRUE(form.ResultLine->isVisible());
  EXPECT_EQ(dir_.Read("fw.bin.raw.brn"), firmware_);
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form.ProgressBar->isVisible());
  EXPECT_EQ(dialogs_.off_window_thread(), 0);
}

// Every named fault of the camera, in the window: the verified burn ends with a line that says
// what went wrong, the buttons come back, and nothing claims success. A camera that does not come
// back (or too late, or under an id nobody listed) is ended by the bounded wait, and its late
// return commits nothing.
struct WindowFault {
  const char* fault;
  const char* line;
};
// Each parameter pairs a fault name known to SetCameraFault with the log line the window must show
// for it.
class FlasherFaultWindowTest : public FlasherWindowTest,
                               public testing::WithParamInterface<WindowFault> {};

TEST_P(FlasherFaultWindowTest, VerifiedBurnEndsCleanlyWithoutClaimingSuccess) {
  // ArrivalWaitSec=20 bounds the wait for the camera at 20 s, and Enabled=0 turns the backup off,
  // so every fault meets the burn itself.
  WriteIni(10, "[Usb]\r\nArrivalWaitSec=20\r\n[Backup]\r\nEnabled=0\r\n");
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  form.ReadVerifyCheck->setChecked(true);
  EXPECT_FALSE(form.BackupCheck->isChecked());  // the faults meet the burn itself
  // SetCameraFault returns false for a name it does not know, which fails the test at once.
  camera_.UpdateFaults([](CameraFaults& f) { ASSERT_TRUE(SetCameraFault(GetParam().fault, f)); });
  Click(form.IspButton);
  WaitIdle();
  LetCameraReturn();
  // Moving the clock 20 s on ends the bounded wait for the faults whose camera does not come back
  // in time. transport_.Service() then delivers whatever the camera did send.
  clock_.AdvanceAndRun(std::chrono::seconds(20));
  transport_.Service();
  WaitIdle();
  EXPECT_TRUE(LogHas(GetParam().line)) << form.LogLines().join('|').toStdString();
  EXPECT_FALSE(LogHas("Read Verify Success !!!"));
  EXPECT_FALSE(form.dispatcher().ArrivalRegistered());
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form.ProgressBar->isVisible());
  // Whatever comes back later starts nothing.
  const bool committed = CameraSaw(kReqStartBurn);
  clock_.AdvanceAndRun(kSlowReturn);
  transport_.Service();
  WaitIdle();
  EXPECT_EQ(CameraSaw(kReqStartBurn), committed);
  EXPECT_TRUE(ButtonsEnabled());
}

constexpr char kNotBack[] =
    "The camera did not come back within 20 s. Check the USB cable and that the camera is in "
    "setup mode, then start again.";
// Test names come from the fault names, with '-' turned into '_', because gtest parameter names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, FlasherFaultWindowTest,
    testing::Values(WindowFault{"stall", "ISP Write File Fail."},
                    WindowFault{"short-reply", "Short reply to request 0x21: 1 of 2 bytes"},
                    WindowFault{"silent-bulk", "Read Resource Fail !!!"},
                    WindowFault{"no-return", kNotBack}, WindowFault{"slow-return", kNotBack},
                    WindowFault{"other-id", kNotBack}, WindowFault{"flip-byte", "Verify Fail !!!"},
                    WindowFault{"truncated-readback", "Convert BRN File Fail !!!"}),
    [](const auto& param_info) {
      std::string name = param_info.param.fault;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// A verified burn with the backup on keeps one backup of the camera's own firmware in Backups.
// Unticking the box is written to Isp.ini. Restoring then burns the kept file back without taking
// a second backup and leaves Isp.ini's firmware entry as it was.
TEST_F(FlasherWindowTest, BurnKeepsTheCamerasFirmwareAndRestoreBurnsItBack) {
  WriteIni(10);
  // The camera's own firmware is the factory image in BRN form, so the backup can later be
  // compared with it.
  const std::vector<uint8_t> own = FactoryBrn(CameraFactoryFirmware());
  camera_.UpdateConfig([&](CameraConfig& c) { c.factory_firmware = own; });
  FlasherDialog& form = Create();
  EXPECT_TRUE(form.BackupCheck->isChecked());  // on by default
  form.SilentModeCheck->setChecked(true);
  form.ReadVerifyCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  LetCameraReturn();
  ASSERT_EQ(form.LogLines().back(), "Read Verify Success !!!")
      << form.LogLines().join("\n").toStdString();
  BackupStore store(dir_.File("Backups"));
  ASSERT_EQ(store.List().size(), 1u);
  const std::string backup = store.PathOf(store.List()[0].file);

  // Unticked, the choice is kept in Isp.ini; the restore then burns without a second backup.
  form.BackupCheck->setChecked(false);
  // The box writes its state to Isp.ini as soon as it is toggled, without waiting for a work item.
  EXPECT_NE(dir_.Read("Isp.ini").find("[Backup]\nEnabled=0"), std::string::npos)
      << dir_.Read("Isp.ini");
  // The restore table lists the single backup, marked "matches" in column 3. Restore stays
  // disabled until a row is selected; the handler then presses it.
  modal_.Queue([](QDialog& dialog) {
    auto& restore = dynamic_cast<RestoreDialog&>(dialog);
    EXPECT_EQ(restore.BackupTable->rowCount(), 1);
    EXPECT_EQ(restore.BackupTable->item(0, 3)->text(), "matches");
    EXPECT_FALSE(restore.RestoreButton->isEnabled());  // nothing chosen yet
    restore.BackupTable->selectRow(0);
    EXPECT_TRUE(restore.RestoreButton->isEnabled());
    restore.RestoreButton->click();
    return restore.result();
  });
  Click(form.RestoreButton);
  WaitIdle();
  const QStringList log = form.LogLines();
  EXPECT_EQ(log.back(), "Read Verify Success !!!") << log.join("\n").toStdString();
  EXPECT_TRUE(log.contains(QString::fromStdString("Download firmware " + backup + " ...")));
  auto burnt = camera_.Storage(kRomAddress);
  ASSERT_TRUE(burnt);
  // The ROM is padded to whole 256-byte units, so it is cut to the image's length before
  // comparing.
  burnt->resize(own.size());
  EXPECT_EQ(*burnt, own);
  // Still one backup: the restore took none, because the box was unticked.
  EXPECT_EQ(store.List().size(), 1u);
  // The firmware of Isp.ini is the one named there again.
  EXPECT_EQ(form.settings().FwFile, dir_.File("fw.bin"));
  EXPECT_EQ(dir_.Read("Isp.ini").find("Backups"), std::string::npos);
}

// The backup folder and its backups.ini entry are written by hand here, not by a burn. The table
// marks the entry "CHANGED", and selecting it still leaves Restore disabled, so nothing reaches
// the camera.
TEST_F(FlasherWindowTest, RestoreListsAChangedBackupButNeverBurnsIt) {
  WriteIni(10);
  fs::create_directory(dir_.path() / "Backups");
  dir_.Write("Backups/camera-20261214-215000Z.brn", "CORVANE Q960 kept");
  dir_.Write("Backups/backups.ini",
             "[camera-20261214-215000Z.brn]\nSize=17\nSha256=" + std::string(64, '0') + "\n");
  FlasherDialog& form = Create();
  bool shown = false;
  modal_.Queue([&](QDialog& dialog) {
    auto& restore = dynamic_cast<RestoreDialog&>(dialog);
    shown = true;
    EXPECT_EQ(restore.BackupTable->item(0, 3)->text(), "CHANGED");
    restore.BackupTable->selectRow(0);
    EXPECT_FALSE(restore.RestoreButton->isEnabled());
    return static_cast<int>(QDialog::Rejected);
  });
  Click(form.RestoreButton);
  WaitIdle();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(camera_.ControlRequests().empty());
}

// The worker is held inside a sleep in the firmware transfer. Meanwhile a 1 ms QTimer on the
// window thread keeps firing, which shows the window's event loop runs during the step. The
// progress and the log line queued before the hold are already shown.
TEST_F(FlasherWindowTest, WindowStaysResponsiveWhileATransferRuns) {
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  // The worker stops in the firmware transfer, after its first bulk chunk.
  clock_.HoldAtNextSleepOf(std::chrono::milliseconds(500));
  int ticks = 0;
  bool progress_shown = false;
  QStringList log_during_transfer;
  QTimer timer;
  // Ticks count only while the clock is held, so three ticks are three window-thread events
  // handled during the blocked step.
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!clock_.held()) return;
    ++ticks;
    progress_shown = form.ProgressBar->isVisible() && form.ProgressBar->value() > 0;
    log_during_transfer = form.LogLines();
  });
  timer.start(1);
  Click(form.IspButton);
  // Waits up to 10 s of real time for three ticks.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 10000));
  timer.stop();
  EXPECT_TRUE(form.dispatcher().Busy());
  EXPECT_TRUE(progress_shown);
  EXPECT_TRUE(log_during_transfer.contains("  Write File...."));
  EXPECT_FALSE(ButtonsEnabled());
  // Esc meanwhile waits behind the step and ends the work item right after it.
  Press(Qt::Key_Escape);
  clock_.Release();
  WaitIdle();
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form.dispatcher().ArrivalRegistered());
  LetCameraReturn();
  EXPECT_FALSE(LogHas("ISP Write File OK !!!"));
}

// Esc while the camera's return is awaited ends the work item and returns the buttons; the window
// stays open.
TEST_F(FlasherWindowTest, EscEndsAWaitingWorkItemAndNeverCloses) {
  CameraTakesItsTime();
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  ASSERT_FALSE(ButtonsEnabled());
  // Focus is on a check box, so the key goes through the window's key handling and not to a push
  // button.
  form.SilentModeCheck->setFocus();
  Press(Qt::Key_Escape);
  WaitIdle();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form.dispatcher().ArrivalRegistered());
  // The camera's return no longer starts the commit.
  LetCameraReturn();
  EXPECT_FALSE(CameraSaw(kReqStartBurn));
}

// F5 and F6 start work only when their buttons could: neither in the middle of a step nor while
// the camera's return is awaited. A Read pressed mid-burn used to wipe the burn's log.
TEST_F(FlasherWindowTest, KeysStartNothingWhileAWorkItemRuns) {
  CameraTakesItsTime();
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  // First in the middle of a step: the pause after the parameter file.
  clock_.HoldAtNextSleepOf(std::chrono::milliseconds(1000));
  Click(form.IspButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock_.held(); }, 10000));
  form.SilentModeCheck->setFocus();
  Press(Qt::Key_F5);
  Press(Qt::Key_F6);
  clock_.Release();
  WaitIdle();
  // Then while the camera restarts.
  ASSERT_TRUE(form.dispatcher().ArrivalRegistered());
  EXPECT_FALSE(ButtonsEnabled());
  Press(Qt::Key_F5);
  Press(Qt::Key_F6);
  WaitIdle();
  EXPECT_FALSE(LogHas("AP Version(2,1,0,7)"));  // no version check of F5 or F6 ran
  EXPECT_EQ(form.settings().WorkItem, WorkItem::kBurn);
  LetCameraReturn();
  EXPECT_EQ(form.LogLines().back(), "ISP Write File OK !!!");
  const auto requests = camera_.ControlRequests();
  // One work item: the backup's read start and the burn start each asked the state once.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.request == kReqGetIspState; }),
            2);
  EXPECT_TRUE(ButtonsEnabled());
  // At rest again, F5 works.
  Press(Qt::Key_F5);
  // At rest again, the same key starts work, shown by the version line the check writes.
  WaitIdle();
  EXPECT_TRUE(LogHas("AP Version(2,1,0,7)"));
}

TEST_F(FlasherWindowTest, WaitForTheCamerasReturnEndsAtItsBound) {
  CameraTakesItsTime();
  WriteIni(10, "[Usb]\r\nArrivalWaitSec=20\r\n");
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  ASSERT_TRUE(form.dispatcher().ArrivalRegistered());
  EXPECT_TRUE(form.CancelWaitButton->isVisible());
  // The camera never comes back (its return is never served).
  clock_.AdvanceAndRun(std::chrono::seconds(19));
  WaitIdle();
  // After 19 s the arrival is still registered; the 20th second ends the wait with the message
  // below.
  EXPECT_TRUE(form.dispatcher().ArrivalRegistered());
  clock_.AdvanceAndRun(std::chrono::seconds(1));
  WaitIdle();
  EXPECT_EQ(form.LogLines().back(),
            "The camera did not come back within 20 s. Check the USB cable and that the camera is "
            "in setup mode, then start again.");
  EXPECT_FALSE(form.dispatcher().ArrivalRegistered());
  EXPECT_FALSE(form.CancelWaitButton->isVisible());
  EXPECT_TRUE(ButtonsEnabled());
  // A return served after the bound starts no burn.
  transport_.Service();
  WaitIdle();
  EXPECT_FALSE(CameraSaw(kReqStartBurn));
}

// The Cancel button exists only during the wait. Clicking it ends the wait with its own log line,
// and a later return starts no burn.
TEST_F(FlasherWindowTest, CancelEndsTheWaitForTheCamerasReturn) {
  CameraTakesItsTime();
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  EXPECT_FALSE(form.CancelWaitButton->isVisible());
  Click(form.IspButton);
  WaitIdle();
  ASSERT_TRUE(form.CancelWaitButton->isVisible());
  Click(form.CancelWaitButton);
  WaitIdle();
  EXPECT_EQ(form.LogLines().back(), "Waiting for the camera cancelled.");
  EXPECT_TRUE(ButtonsEnabled());
  LetCameraReturn();
  EXPECT_FALSE(CameraSaw(kReqStartBurn));
}

// Closing during the wait asks with Yes/No. No keeps both the window and the work item. Yes stops
// the work item, logs why and closes. The close that follows that stop asks nothing more, so there
// are two boxes in all, one per close().
TEST_F(FlasherWindowTest, ClosingDuringABurnAsksAndStopsAfterTheCurrentStep) {
  CameraTakesItsTime();
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  ASSERT_TRUE(form.dispatcher().ArrivalRegistered());
  // No keeps the window and the work item.
  dialogs_.QueueAnswer(platform::Answer::kNo);
  // The answer was queued before close(), so the question is answered as soon as it is raised.
  form.close();
  WaitIdle();
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text,
            "A work item is running. Stop it after its current step and close the window?");
  EXPECT_EQ(dialogs_.boxes()[0].buttons, platform::Buttons::kYesNo);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.dispatcher().ArrivalRegistered());
  // Yes stops it, says so and closes; the camera's return commits nothing.
  dialogs_.QueueAnswer(platform::Answer::kYes);
  form.close();
  // The window closes asynchronously, once the stop has gone through, so the test waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
  EXPECT_EQ(form.LogLines().back(), "Stopped: the window was closed before the work item ended.");
  EXPECT_FALSE(form.dispatcher().ArrivalRegistered());
  transport_.Service();
  QCoreApplication::processEvents();
  EXPECT_FALSE(CameraSaw(kReqStartBurn));
  // The close that followed the stop asked nothing more.
  EXPECT_EQ(dialogs_.boxes().size(), 2u);
}

// Closing with Yes while a step is held keeps the window open until that step ends. After the
// release nothing further runs: neither the burn start nor the read preparation reaches the
// camera.
TEST_F(FlasherWindowTest, ClosingInTheMiddleOfAStepWaitsForItsEnd) {
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  form.ReadVerifyCheck->setChecked(true);
  // Held inside the burn's first stage: that step runs to its end (a transfer is never cut
  // short), and nothing after it runs.
  clock_.HoldAtNextSleepOf(std::chrono::milliseconds(1000));
  Click(form.IspButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock_.held(); }, 10000));
  dialogs_.QueueAnswer(platform::Answer::kYes);
  form.close();
  // One pass of the event loop, so the close has been handled before the window is checked.
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.isVisible());  // the step has not reached its end yet
  clock_.Release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
  EXPECT_EQ(form.LogLines().back(), "Stopped: the window was closed before the work item ended.");
  LetCameraReturn();
  EXPECT_FALSE(CameraSaw(kReqStartBurn));
  EXPECT_FALSE(CameraSaw(kReqPrepareRead));
}

// F5 burns at once with the current settings and shows no "Select Files". It logs the AP version
// and both firmware versions first. Because "Read Verify" is ticked, the work item is
// kBurnAndVerify.
TEST_F(FlasherWindowTest, F5BurnsAtOnceWithTheSettingsAsTheyStand) {
  WriteIni(10);
  FlasherDialog& form = Create();
  form.ReadVerifyCheck->setChecked(true);
  form.SilentModeCheck->setFocus();
  Press(Qt::Key_F5);
  WaitIdle();
  EXPECT_TRUE(modal_.titles.isEmpty());  // no "Select Files"
  const QStringList log = form.LogLines();
  ASSERT_GE(log.size(), 3);
  EXPECT_EQ(log[0], "AP Version(2,1,0,7)");
  EXPECT_EQ(log[1], "F/W Version(1,0,3,9) [Corvane]");
  EXPECT_EQ(log[2], "F/W Version(5,5,2,0) [Customer]");
  EXPECT_EQ(form.settings().WorkItem, WorkItem::kBurnAndVerify);
  LetCameraReturn();
  EXPECT_EQ(form.LogLines().back(), "Read Verify Success !!!");
  EXPECT_TRUE(ButtonsEnabled());
}

// With the camera unplugged, the version check fails and the work item ends there: two log lines,
// the buttons back, no arrival registered.
TEST_F(FlasherWindowTest, F5WhoseBurnStartFailsEndsTheWorkItem) {
  WriteIni(10);
  FlasherDialog& form = Create();
  camera_.Unplug();
  Press(Qt::Key_F5);
  WaitIdle();
  EXPECT_EQ(form.LogLines(), (QStringList{"Get AP Version Failed!", "USB Connection Error !!!"}));
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_FALSE(form.dispatcher().ArrivalRegistered());
}

// F6 reads the resources into the folder chosen in the browser. The browser is raised by a step on
// the worker and still comes up on the window thread.
TEST_F(FlasherWindowTest, F6ReadsTheResourcesIntoTheChosenFolder) {
  WriteIni(10);
  FlasherDialog& form = Create();
  const std::string out = dir_.File("out");
  fs::create_directory(out);
  dialogs_.QueueFolder(out);
  Press(Qt::Key_F6);
  WaitIdle();
  EXPECT_EQ(form.LogLines().front(), "AP Version(2,1,0,7)");
  EXPECT_EQ(form.settings().WorkItem, WorkItem::kRead);
  std::string raw;
  // The camera's resource image is the raw form of the firmware. RawFromBrn must return 0 here for
  // the setup to be valid.
  ASSERT_EQ(RawFromBrn(firmware_, &raw), 0);
  camera_.UpdateConfig(
      [&](CameraConfig& config) { config.resource_image.assign(raw.begin(), raw.end()); });
  LetCameraReturn();
  // The folder browser was raised by a step on the worker and came up on the window thread.
  ASSERT_EQ(dialogs_.folder_requests().size(), 1u);
  EXPECT_EQ(dialogs_.off_window_thread(), 0);
  EXPECT_EQ(form.LogLines().back(), "Read Resource Files Success !!!");
  EXPECT_TRUE(fs::exists(out + "/fw.bin.brn"));
  EXPECT_TRUE(ButtonsEnabled());
}

// Enter on a focused push button clicks it, as the VerCheck version line shows. On a check box,
// Enter closes the window with Rejected.
TEST_F(FlasherWindowTest, EnterClosesTheWindowOnlyOffAPushButton) {
  WriteIni(10);
  FlasherDialog& form = Create();
  form.VerCheckButton->setFocus();
  Press(Qt::Key_Return);
  WaitIdle();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.LogLines().front(), "AP Version(2,1,0,7)");  // the button took it as a click

  // From the check box, Enter takes the dialog's own path and closes it.
  form.SilentModeCheck->setFocus();
  Press(Qt::Key_Return);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

// Chip 11 puts the window in unsupported-chip mode, where ISP burns one chosen file. The window is
// built in SetUp and reached through form().
class SingleFileTest : public FlasherWindowTest {
 protected:
  void SetUp() override {
    WriteIni(11);
    // A 1000-byte image of 'i' characters.
    image_ = dir_.Write("image.bin", std::string(1000, 'i'));
    Create();
  }
  std::string image_;
};

// The file picker comes first, with no initial file and a "*.bin" filter, then the Yes/No question
// naming the path, then the burn. The camera's image may be longer than the file, so only its
// first 1000 bytes are compared.
TEST_F(SingleFileTest, PickerAndQuestionComeBeforeTheBurn) {
  dialogs_.QueueFile(image_);
  dialogs_.QueueAnswer(platform::Answer::kYes);
  Click(form().IspButton);
  WaitIdle();
  ASSERT_EQ(dialogs_.file_requests().size(), 1u);
  const auto request = dialogs_.file_requests()[0];
  EXPECT_EQ(request.title, "Select BIN File");
  EXPECT_EQ(request.initial_file, "");
  EXPECT_EQ(request.filters,
            (std::vector<std::pair<std::string, std::string>>{{"Bin File", "*.bin"}}));
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].title, "Question");
  EXPECT_EQ(dialogs_.boxes()[0].text,
            "Are you sure to down the file to your camera?\nPath:" + image_);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, platform::Buttons::kYesNo);
  EXPECT_EQ(form().StatusBar->currentMessage(), "Done: the image was burnt.");
  EXPECT_EQ(form().LogLines(), QStringList{"ISP Write File OK."});
  ASSERT_TRUE(camera_.single_file_image());
  const auto burnt = *camera_.single_file_image();
  ASSERT_GE(burnt.size(), 1000u);
  EXPECT_EQ(std::string(burnt.begin(), burnt.begin() + 1000), std::string(1000, 'i'));
}

// With "Silent Mode" on, the second click burns the confirmed file again without a picker or a
// question: both counts stay at 1, and the write setup still reaches the camera.
TEST_F(SingleFileTest, SilentModeBurnsTheConfirmedFileAgainWithoutAsking) {
  dialogs_.QueueFile(image_);
  dialogs_.QueueAnswer(platform::Answer::kYes);
  form().SilentModeCheck->setChecked(true);
  Click(form().IspButton);
  WaitIdle();
  camera_.ClearRequests();
  Click(form().IspButton);
  WaitIdle();
  EXPECT_EQ(dialogs_.file_requests().size(), 1u);
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_TRUE(CameraSaw(kReqWriteSetup));
  EXPECT_EQ(form().LogLines(), QStringList{"ISP Write File OK."});

  // Without "Silent Mode" the picker (at the remembered file) and the question are back.
  form().SilentModeCheck->setChecked(false);
  // A nullopt answer cancels the picker; what is checked is only that it opened at the remembered
  // file.
  dialogs_.QueueFile(std::nullopt);
  Click(form().IspButton);
  WaitIdle();
  ASSERT_EQ(dialogs_.file_requests().size(), 2u);
  EXPECT_EQ(dialogs_.file_requests()[1].initial_file, image_);
}

// Answering No to a newly picked file burns nothing. It also keeps the file confirmed before as
// the picker's start, not the refused one.
TEST_F(SingleFileTest, AnswerNoKeepsTheRememberedFileAndBurnsNothing) {
  const std::string other = dir_.Write("other.bin", "other");
  dialogs_.QueueFile(image_);
  dialogs_.QueueAnswer(platform::Answer::kYes);
  Click(form().IspButton);
  WaitIdle();
  camera_.ClearRequests();
  dialogs_.QueueFile(other);
  dialogs_.QueueAnswer(platform::Answer::kNo);
  Click(form().IspButton);
  WaitIdle();
  EXPECT_TRUE(camera_.ControlRequests().empty());
  // The next picker starts at the file confirmed before, not at the refused one.
  dialogs_.QueueFile(std::nullopt);
  // The third picker is cancelled at once; only its initial file matters.
  Click(form().IspButton);
  WaitIdle();
  ASSERT_EQ(dialogs_.file_requests().size(), 3u);
  EXPECT_EQ(dialogs_.file_requests()[2].initial_file, image_);
}

// On the simulated camera the suffix marks the caption at start-up and after the burn has set its
// own caption, and a log line says no real burn happens.
TEST_F(FlasherWindowTest, SimulatedCameraIsMarkedInCaptionAndLog) {
  simulated_ = true;
  WriteIni(10);
  FlasherDialog& form = Create();
  EXPECT_EQ(form.windowTitle(), QString("ISP Q960 [5.5.2]") + kSimulatedCaptionSuffix);
  EXPECT_TRUE(LogHas(kSimulatedLogLine));
  form.SilentModeCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  LetCameraReturn();
  // The caption the burn sets keeps the marker.
  EXPECT_EQ(form.windowTitle(), QString("ISP Q960 [5.5.2] - [3.2.1.0]") + kSimulatedCaptionSuffix);
}

TEST_F(FlasherWindowTest, DemoFolderBurnsAndVerifiesOnTheSimulator) {
  // MAKE_DEMO is run on the test folder and must exit with 0. No WriteIni follows, so the window
  // reads whatever that run left in the folder and must come up in KVRQ960 mode with Normal and
  // Nand checked.
  ASSERT_EQ(QProcess::execute(MAKE_DEMO, {QString::fromStdString(dir_.path().string())}), 0);
  simulated_ = true;
  FlasherDialog& form = Create();
  ASSERT_TRUE(form.Kvrq960Mode());
  EXPECT_TRUE(form.NormalRadio->isChecked() && form.NandRadio->isChecked());
  form.SilentModeCheck->setChecked(true);
  form.ReadVerifyCheck->setChecked(true);
  Click(form.IspButton);
  WaitIdle();
  LetCameraReturn();
  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(form.LogLines().back(), "Read Verify Success !!!");
  // The readback written beside firmware.brn must equal it byte for byte.
  EXPECT_EQ(dir_.Read("firmware.brn.raw.brn"), dir_.Read("firmware.brn"));
  EXPECT_EQ(camera_.Memory(0x20000), FileBytes("core.bin"));
}

}  // namespace
}  // namespace ostrel
