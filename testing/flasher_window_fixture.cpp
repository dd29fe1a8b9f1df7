/*
 * Runs the flasher window in tests: one offscreen QApplication for the process, scripted fakes for
 * the window's modal boxes and platform dialogs, and a clock that can freeze a worker in a chosen
 * sleep. The constructor writes sample param, core and firmware files to a temp folder and gives
 * the simulated camera a factory firmware. A test writes Isp.ini, calls Create, drives the window
 * with Click and Press, then waits with WaitIdle or LetCameraReturn. The destructor releases a
 * held clock before destroying the window.
 */
#include "testing/flasher_window_fixture.h"

#include <QThread>

#include "camera_sim/factory_firmware.h"
#include "flasher/config/paths.h"
#include "flasher/usb/transfer_sizes.h"
#include "testing/offscreen_app.h"
#include "testing/raw_dump_builder.h"

namespace testing_support {

// The statics keep argc and argv alive as long as the application, which Qt requires; the app is
// made on the first call and shared by every later test.
QApplication& FlasherTestApp() {
  static int argc = 1;
  static char name[] = "Zelvo";
  static char* argv[] = {name, nullptr};
  static QApplication* app = NewOffscreenApp(argc, argv);
  return *app;
}

// The title is recorded before any script is used, so titles also lists cancelled boxes; scripts
// are used in queue order, one per box.
int ScriptedModalRunner::Run(QDialog& dialog) {
  titles << dialog.windowTitle();
  if (scripts_.empty()) return QDialog::Rejected;
  Script script = std::move(scripts_.front());
  scripts_.erase(scripts_.begin());
  return script(dialog);
}

// Counts calls from any thread other than the application's, so a test can check that no dialog
// came up from a worker.
void ThreadNotingDialogs::Note() {
  if (QThread::currentThread() != qApp->thread()) ++off_window_thread_;
}
platform::Answer ThreadNotingDialogs::MessageBox(const std::string& title, const std::string& text,
                                                 platform::Icon icon, platform::Buttons buttons) {
  Note();
  return ScriptedDialogs::MessageBox(title, text, icon, buttons);
}
std::optional<std::string> ThreadNotingDialogs::OpenFile(const FileRequest& request) {
  Note();
  return ScriptedDialogs::OpenFile(request);
}
std::optional<std::string> ThreadNotingDialogs::BrowseFolder(const std::string& title,
                                                             const std::string& initial_dir) {
  Note();
  return ScriptedDialogs::BrowseFolder(title, initial_dir);
}

void HoldableClock::SleepFor(std::chrono::milliseconds duration) {
  {
    std::unique_lock lock(mutex_);
    // Only a sleep of exactly the armed length is held; it disarms the hold, wakes waiters and
    // blocks until Release clears held_, and only then does virtual time move. Other sleeps pass
    // straight through.
    if (hold_at_ && *hold_at_ == duration) {
      hold_at_.reset();
      held_ = true;
      changed_.notify_all();
      // Bounded, so a window that runs the step on its own thread fails the test, not hangs it.
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
      // Still needed when wait_for timed out with held_ true.
      held_ = false;
    }
  }
  VirtualTimerClock::SleepFor(duration);
}
// One hold, used up by the first matching sleep; a second call before that replaces the duration.
void HoldableClock::HoldAtNextSleepOf(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  hold_at_ = duration;
}
bool HoldableClock::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}
void HoldableClock::Release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

FlasherWindowFixture::FlasherWindowFixture() {
  FlasherTestApp();
  // A firmware of several bulk chunks, as a BRN file the camera gives back as its raw dump.
  auto parts = ostrel::brn_fixture::SmallDump();
  parts.image = ostrel::brn_fixture::PatternBytes(200000, 11);
  firmware_ = ostrel::brn_fixture::BuildExpectedBrn(parts, 256);
  dir_.Write("param.txt", ostrel::brn_fixture::PatternBytes(300, 12));
  dir_.Write("core.bin", ostrel::brn_fixture::PatternBytes(5000, 13));
  dir_.Write("fw.bin", firmware_);
  // The camera holds a firmware of its own, as the program's simulated camera does, so that the
  // backup before a burn has something to keep.
  camera_.UpdateConfig([](ostrel::CameraConfig& c) {
    c.factory_firmware = ostrel::FactoryBrn(ostrel::CameraFactoryFirmware());
  });
}

void FlasherWindowFixture::CameraTakesItsTime() {
  camera_.UpdateFaults([](ostrel::CameraFaults& f) { f.return_after = std::chrono::seconds(3); });
}

// Releasing first keeps a worker held in SleepFor from waiting out its 10 s while the window is
// torn down.
FlasherWindowFixture::~FlasherWindowFixture() {
  if (clock_.held()) clock_.Release();
  form_.reset();
}

void FlasherWindowFixture::WriteIni(int chip, const std::string& extra) {
  // `extra` goes after the file names, so it can add keys to the [Q960] section.
  dir_.Write("Isp.ini", "[DevNo]\nChipID=" + std::to_string(chip) +
                            "\n[Q960]\n"
                            "ParamAddressQ960=" +
                            std::to_string(kParamAddress) +
                            "\n"
                            "CoreAddressQ960=" +
                            std::to_string(kCoreAddress) +
                            "\n"
                            "DramAddressQ960=4194304\n"
                            "RomAddressQ960=" +
                            std::to_string(kRomAddress) +
                            "\n"
                            "SectorAddressQ960=64\n"
                            "ParamFile=param.txt\nIspFile=core.bin\nFwFile=fw.bin\n" +
                            extra);
}

// Version, console and camera lock are read when the window is built, so tests set them before
// Create.
ostrel::FlasherDialog& FlasherWindowFixture::Create() {
  ostrel::FlasherEnvironment env = ostrel::MakeFlasherEnvironment(
      dialogs_, clock_, clock_, transport_, modal_, dir_.path().string(), simulated_);
  env.version = version_;
  env.console = &console_;
  env.camera_lock = camera_lock_;
  form_ = std::make_unique<ostrel::FlasherDialog>(env);
  form_->show();
  form_->activateWindow();
  return *form_;
}

// After Idle holds, events are processed once more so that updates posted by the last step are
// handled before the test looks.
void FlasherWindowFixture::WaitIdle() {
  ASSERT_TRUE(QTest::qWaitFor([this] { return form_->Idle(); }, 20000))
      << "the window never settled";
  QCoreApplication::processEvents();
}

void FlasherWindowFixture::LetCameraReturn() {
  // Virtual time moves 10 s and due timers run; then the transport delivers the camera's return.
  clock_.AdvanceAndRun(std::chrono::seconds(10));
  transport_.Service();
  WaitIdle();
}

void FlasherWindowFixture::Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

void FlasherWindowFixture::Press(int key) {
  QWidget* target = form_->focusWidget() ? form_->focusWidget() : form_.get();
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

bool FlasherWindowFixture::LogHas(const QString& line) const {
  return form_->LogLines().contains(line);
}

bool FlasherWindowFixture::ButtonsEnabled() const {
  return form_->IspButton->isEnabled() && form_->VerCheckButton->isEnabled() &&
         form_->ReadButton->isEnabled();
}

}  // namespace testing_support
