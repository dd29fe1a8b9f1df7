// Every flow of the window, one after the other on one camera, against the strict and the kind
// simulated camera alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "camera_sim/factory_firmware.h"
#include "flasher/app/restore_dialog.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "testing/flasher_window_fixture.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

class FlowsWindowTest : public testing_support::FlasherWindowFixture,
                        public ::testing::WithParamInterface<CameraMode> {
 protected:
  FlowsWindowTest() {
    camera_.UpdateConfig([](CameraConfig& c) { c.mode = GetParam(); });
  }
  // Runs what `start` starts until the window is idle again; the last log line.
  std::string RunFlow(const std::function<void()>& start) {
    start();
    WaitIdle();
    LetCameraReturn();
    LetCameraReturn();
    const QStringList log = form().LogLines();
    return log.isEmpty() ? "" : log.back().toStdString();
  }
};

TEST_P(FlowsWindowTest, EveryFlowPasses) {
  WriteIni(10);
  FlasherDialog& form = Create();
  form.SilentModeCheck->setChecked(true);
  const std::vector<uint8_t> own = FactoryBrn(CameraFactoryFirmware());
  BackupStore store(dir_.File("Backups"));
  struct Burn {
    bool verify, backup;
    const char* last;
  } burns[] = {{false, true, "ISP Write File OK !!!"},
               {true, true, "Read Verify Success !!!"},
               {false, false, "ISP Write File OK !!!"},
               {true, false, "Read Verify Success !!!"}};
  for (const Burn& b : burns) {
    SCOPED_TRACE(std::to_string(b.verify) + std::to_string(b.backup));
    form.ReadVerifyCheck->setChecked(b.verify);
    form.BackupCheck->setChecked(b.backup);
    const size_t kept = store.List().size();
    EXPECT_EQ(RunFlow([&] { Click(form.IspButton); }), b.last)
        << form.LogLines().join("\n").toStdString();
    EXPECT_EQ(store.List().size(), kept + (b.backup ? 1 : 0));
    EXPECT_TRUE(ButtonsEnabled());
  }
  // The backups hold the camera's own firmware (the first burn with one) and the firmware
  // burnt before (the second).
  std::vector<std::string> kept;
  for (const BackupRecord& r : store.List()) {
    kept.push_back(testing_support::ReadFileBytes(store.PathOf(r.file)));
  }
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> expected = {std::string(own.begin(), own.end()), firmware_};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kept, expected);

  // Read: the camera's resources into a folder.
  std::string raw;
  ASSERT_EQ(RawFromBrn(firmware_, &raw), 0);
  camera_.UpdateConfig([&](CameraConfig& c) { c.resource_image.assign(raw.begin(), raw.end()); });
  const std::string out = dir_.File("out");
  fs::create_directory(out);
  dialogs_.QueueFolder(out);
  EXPECT_EQ(RunFlow([&] { Click(form.ReadButton); }), "Read Resource Files Success !!!");

  // Restore of the camera's own firmware, with a backup first.
  form.ReadVerifyCheck->setChecked(false);
  modal_.Queue([](QDialog& dialog) {
    auto& restore = dynamic_cast<RestoreDialog&>(dialog);
    restore.BackupTable->selectRow(0);
    restore.RestoreButton->click();
    return restore.result();
  });
  EXPECT_EQ(RunFlow([&] { Click(form.RestoreButton); }), "Read Verify Success !!!")
      << form.LogLines().join("\n").toStdString();
  // What was burnt is the backup of the first row, one of those kept.
  auto burnt = camera_.Storage(kRomAddress);
  ASSERT_TRUE(burnt);
  const std::string restored(burnt->begin(), burnt->end());
  EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
    return restored.size() >= k.size() && restored.compare(0, k.size(), k) == 0 &&
           std::all_of(restored.begin() + static_cast<long>(k.size()), restored.end(),
                       [](char c) { return c == 0; });
  }));
}

TEST_P(FlowsWindowTest, SingleFileBurnPasses) {
  WriteIni(11);
  const std::string image = dir_.Write("image.bin", std::string(1000, 'i'));
  Create();
  dialogs_.QueueFile(image);
  dialogs_.QueueAnswer(platform::Answer::kYes);
  EXPECT_EQ(RunFlow([&] { Click(form().IspButton); }), "ISP Write File OK.");
  const auto received = camera_.single_file_image();
  ASSERT_TRUE(received);
  ASSERT_GE(received->size(), 1000u);
  EXPECT_EQ(std::string(received->begin(), received->begin() + 1000), std::string(1000, 'i'));
}

INSTANTIATE_TEST_SUITE_P(Cameras, FlowsWindowTest,
                         ::testing::Values(CameraMode::kStrict, CameraMode::kKind),
                         [](const auto& param_info) {
                           return std::string(CameraModeName(param_info.param));
                         });

}  // namespace
}  // namespace ostrel
