// FlasherSession: one flasher run's parts, wired once. It owns the bulk-read watchdog, the ISP
// context, the transfer sizes, the settings of Isp.ini, the work-item dispatcher and the
// procedures, and holds the program folder that Isp.ini and its relative paths belong to; the
// transport, clock, timers and dialog services are the caller's and must outlive it. The
// window, ostrel-cli, the tests, the benchmarks and the fuzzers all build their runs here, so a
// run never leans on process-wide state.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/platform/services.h"
#include "flasher/config/isp_config.h"
#include "flasher/dialog_services.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/timer_service.h"
#include "flasher/usb/transfer_sizes.h"
#include "flasher/usb/usb_device.h"
#include "flasher/usb/usb_transport.h"

namespace ostrel {

struct FlasherSessionParts {
  UsbTransport& transport;
  platform::Clock& clock;  // protocol pauses
  TimerService& timers;    // the bulk-read watchdog and the bound of the camera's return
  DialogServices& dialogs;
  // Where Isp.ini lives; its relative file names are taken from here.
  std::string program_folder;
  // Progress of transfers and waits; the dialog services' when null.
  ProgressCallback progress = nullptr;
  // Polls of the done flag made and allowed; to `progress` when null.
  ProgressCallback poll_progress = nullptr;
  // The options of the program folder's Isp.ini when not given.
  std::optional<ProcedureOptions> options = std::nullopt;
  // Isp.ini as the caller read it already for this run; read from program_folder when null.
  const ini::SettingsFile* isp_ini = nullptr;
};

class FlasherSession {
 public:
  explicit FlasherSession(FlasherSessionParts parts);
  // Drops the registration for the camera's arrivals.
  ~FlasherSession();
  FlasherSession(const FlasherSession&) = delete;
  FlasherSession& operator=(const FlasherSession&) = delete;

  const std::string& program_folder() const { return program_folder_; }
  std::string IspIniPath() const { return ostrel::IspIniPath(program_folder_); }

  // Isp.ini of the program folder (read once) into startup() and the backup choice; 2 when it
  // cannot be read, `error` then saying why for a file that is there ("" for a missing one).
  int LoadStartupConfig(std::string* error = nullptr);
  // The KVRQ960 settings of the program folder's Isp.ini (or of `isp_ini`, as read already)
  // into settings(); on success the run's transfer sizes become the chip's (256-byte blocks,
  // 64 KiB chunks).
  int LoadChipSettings(int chip, const ini::SettingsFile* isp_ini = nullptr);
  bool SaveChipFiles(std::string* error = nullptr);
  // For the KVRQ960: 0 when the parameter, core and firmware files all exist, 1 after a box
  // naming the first missing one ("Error Fw Files !!!" and "PATH not found"); -1 for another
  // chip.
  int CheckChipFiles();
  // The backup before a burn on or off, for this run and in Isp.ini ([Backup] Enabled).
  bool SetBackupEnabled(bool enabled, std::string* error = nullptr);

  const TransferSizes& transfer_sizes() const { return sizes_; }
  void set_transfer_sizes(TransferSizes sizes) { sizes_ = sizes; }

  IspContext& context() { return ctx_; }
  ReadWatchdog& watchdog() { return watchdog_; }
  IspDispatcher& dispatcher() { return dispatcher_; }
  FlasherProcedures& procedures() { return procedures_; }
  IspSettings& settings() { return settings_; }
  const IspSettings& settings() const { return settings_; }
  StartupConfig& startup() { return startup_; }
  const StartupConfig& startup() const { return startup_; }
  const ProcedureOptions& options() const { return options_; }
  UsbTransport& transport() { return transport_; }
  // The transport's arrival notices are being watched for the dispatcher.
  bool WatchingArrivals() const { return registration_.held(); }

  // The steps the dispatcher runs: the procedures unless replaced (ostrel-cli keeps their
  // results through a wrapper around procedures()).
  void SetSteps(IspSteps* steps) { dispatcher_.SetSteps(steps); }
  // Told (on the step's thread) when the wait for the camera's return begins or ends, after the
  // session has started or stopped watching the transport.
  void SetWaitObserver(std::function<void(bool waiting)> observer);

 private:
  UsbTransport& transport_;
  DialogServices& dialogs_;
  std::string program_folder_;
  TransferSizes sizes_;
  ReadWatchdog watchdog_;
  IspContext ctx_;
  IspSettings settings_;
  StartupConfig startup_;
  IspDispatcher dispatcher_;
  ProcedureOptions options_;
  FlasherProcedures procedures_;
  ArrivalRegistration registration_;
  std::function<void(bool)> wait_observer_;
};

}  // namespace ostrel
