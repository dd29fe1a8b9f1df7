// FlasherDialog in the offscreen platform against the camera simulator on a virtual clock, with
// scripted dialogs and a scripted runner for the window's own modal boxes.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>

#include "camera_sim/simulator_transport.h"
#include "flasher/app/flasher_dialog.h"
#include "testing/fake_services.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace testing_support {

QApplication& FlasherTestApp();

// Answers the window's own modal boxes by script; an unscripted box is cancelled.
class ScriptedModalRunner : public ostrel::ModalRunner {
 public:
  using Script = std::function<int(QDialog&)>;
  void Queue(Script script) { scripts_.push_back(std::move(script)); }
  int Run(QDialog& dialog) override;
  // Window titles of the boxes run, in order.
  QStringList titles;

 private:
  std::vector<Script> scripts_;
};

// Scripted dialogs that also note whether each came up on the window thread.
class ThreadNotingDialogs : public ScriptedDialogs {
 public:
  platform::Answer MessageBox(const std::string& title, const std::string& text,
                              platform::Icon icon, platform::Buttons buttons) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override;
  int off_window_thread() const { return off_window_thread_; }

 private:
  void Note();
  std::atomic<int> off_window_thread_{0};
};

// A virtual clock that can stop a sleeping worker at a chosen pause until the test lets it go.
class HoldableClock : public VirtualTimerClock {
 public:
  void SleepFor(std::chrono::milliseconds duration) override;
  void HoldAtNextSleepOf(std::chrono::milliseconds duration);
  bool held() const;
  void Release();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::milliseconds> hold_at_;
  bool held_ = false;
};

class FlasherWindowFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kParamAddress = 0x1000;
  static constexpr uint32_t kCoreAddress = 0x20000;
  static constexpr uint32_t kRomAddress = 0x10000;

  FlasherWindowFixture();
  ~FlasherWindowFixture() override;

  // Isp.ini with this chip code, the sample files and `extra` lines appended.
  void WriteIni(int chip, const std::string& extra = "");
  // Creates and shows the window (start-up runs here).
  ostrel::FlasherDialog& Create();
  ostrel::FlasherDialog& form() { return *form_; }
  // Lets the window serve its events until no step runs and none waits.
  void WaitIdle();
  // The camera's restart passes and its return arrives; then the window settles.
  void LetCameraReturn();
  // The camera stays off the bus for its restart time (a strict camera is back at once), for
  // tests that look at the window while it waits for the camera.
  void CameraTakesItsTime();
  void Click(QAbstractButton* button);
  // A key as the operator presses it: to the control with the focus.
  void Press(int key);
  bool LogHas(const QString& line) const;
  bool ButtonsEnabled() const;

  TempDir dir_;
  std::string firmware_;  // the BRN file burnt
  HoldableClock clock_;
  ostrel::SimulatorTransport transport_{clock_};
  ostrel::SimulatedCamera& camera_ = transport_.AddCamera();
  ThreadNotingDialogs dialogs_;
  ScriptedModalRunner modal_;
  std::ostringstream console_;
  ostrel::ProductVersionWords version_{5, 5, 2, 0};
  bool simulated_ = false;
  std::string camera_lock_;  // the window's camera lock; none when empty

 private:
  std::unique_ptr<ostrel::FlasherDialog> form_;
};

}  // namespace testing_support
