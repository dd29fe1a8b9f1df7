// The camera's side of a run of ostrel-cli, built once for the commands that talk to the camera:
// the backup choice, the transport (USB, simulated or replayed) with its clock, the trace being
// recorded, and the flasher session whose procedures and dispatcher do the work. A command opens
// it, does its work with the camera, and the run ends here for all of them alike.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera_sim/fast_clock.h"
#include "cli/ostrel/ostrel_context.h"
#include "common/platform/services.h"
#include "flasher/config/isp_config.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/preflight.h"
#include "flasher/transport_factory.h"
#include "flasher/usb/camera_lock.h"
#include "flasher/usb/timer_service.h"
#include "flasher/usb/usb_settings.h"

namespace ostrel_cli {

// Keeps the first failing result of the procedures the dispatcher runs.
class ResultRecorder : public ostrel::WatchedIspSteps {
 public:
  explicit ResultRecorder(ostrel::FlasherProcedures& inner) : WatchedIspSteps(inner) {}
  int GetResourceFiles() override {
    read_out_ran_ = true;
    return read_out_ ? Seen(kReadOut, read_out_()) : WatchedIspSteps::GetResourceFiles();
  }
  void ReadOutInstead(std::function<int()> read_out) { read_out_ = std::move(read_out); }

  int result() const { return result_; }
  bool read_out_ran() const { return read_out_ran_; }

 protected:
  int Seen(Step, int result) override {
    if (result_ == ostrel::kIspOk) result_ = result;
    return result;
  }

 private:
  std::function<int()> read_out_;
  int result_ = ostrel::kIspOk;
  bool read_out_ran_ = false;
};

// What a command does with the camera, for the run's trace and report.
struct CameraWork {
  // The dispatcher's work item; none for versions and burn-single.
  std::optional<ostrel::WorkItem> work_item;
  // Burns the firmware: the camera is backed up first unless --no-backup.
  bool burns = false;
  // Writes into the backup folder, which the report names.
  bool uses_backup_folder = false;
};

class CameraRun {
 public:
  CameraRun(Context& context, CameraWork work);
  ~CameraRun();
  CameraRun(const CameraRun&) = delete;
  CameraRun& operator=(const CameraRun&) = delete;

  // Isp.ini checked, the transport made, the recording started and the session built: nullopt,
  // else the exit code to stop with (told).
  std::optional<int> Open();
  // With this run's hold on the camera, and the camera found, `work` gives the command's
  // result; then the run ends (the replay's and the recording's end) and is reported. Returns
  // the exit code.
  int Finish(const std::function<int()>& work);

  // A work item of the dispatcher (burn, restore, read-out, backup): the chip's settings
  // loaded, the work item prepared by the session with `prepare`, the files it sends and writes
  // checked, with `output_folder` among the latter, and the work item run. Its result.
  int RunWorkItem(const std::function<ostrel::PreparedWorkItem()>& prepare,
                  const std::string& output_folder);

  const ostrel::BackupSettings& backup() const { return backup_; }
  // A file that does not look like what its role needs is refused unless --force.
  ostrel::Doubts doubts() const;
  ostrel::FlasherSession& session() { return *session_; }
  ostrel::FlasherProcedures& procedures() { return session_->procedures(); }
  ResultRecorder& recorder() { return *recorder_; }

 private:
  Context& context_;
  CameraWork work_;
  ostrel::BackupSettings backup_;
  ostrel::StartupConfig startup_;
  ostrel::UsbSettings usb_;
  // A simulated or replayed camera's waits take no real time.
  ostrel::FastClock fast_clock_;
  platform::SystemClock system_clock_;
  std::unique_ptr<ostrel::ThreadTimerService> thread_timers_;
  platform::Clock* clock_ = nullptr;
  ostrel::TimerService* timers_ = nullptr;
  ostrel::MadeTransport made_;
  std::string trace_path_;
  std::unique_ptr<ostrel::FlasherSession> session_;
  std::unique_ptr<ResultRecorder> recorder_;
  bool returned_ = true;
  std::chrono::milliseconds waited_{0};
  // One flasher at a time on a real camera; a simulated or replayed run has a camera of its own.
  ostrel::CameraLock camera_lock_;

  // The work item in settings() through the dispatcher until it ends, or until the camera has
  // not come back within --wait; with `cleared` false nothing is sent. The recorded result.
  int Dispatch(bool cleared);
};

}  // namespace ostrel_cli
