// FlasherSession: one flasher run's parts, wired once. It owns the bulk-read watchdog, the ISP
// context, the transfer sizes, the settings of Isp.ini, the work-item dispatcher and the
// procedures, and holds the program folder that Isp.ini and its relative paths belong to; the
// transport, clock, timers and dialog services are the caller's and must outlive it. The
// window, ostrel-cli, the tests, the benchmarks and the fuzzers all build their runs here, so a
// run never leans on process-wide state. It also prepares the work items both front ends start
// (which files, the restore's swap of the firmware, why one cannot start, its number); each front
// end decides what to show of the result.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/services.h"
#include "flasher/config/isp_config.h"
#include "flasher/dialog_services.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/procedures/preflight.h"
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

// A burn as the operator asks for it.
struct BurnChoice {
  bool param_only = false;
  bool verify = false;
  // The parameter, core and firmware files must all exist. The F5 key burns the settings as
  // they stand, and ostrel-cli's --param-only has never asked for the other two.
  bool check_files = true;
};

// Why a work item was not prepared.
enum class NotPrepared {
  kReady,          // it was: run `item`
  kBackupRefused,  // the backup to restore did not pass its check (its log line says why)
  kFilesMissing,   // a file to burn is missing
};

// A work item prepared for IspStart, or the reason it cannot start; no box has been shown.
struct PreparedWorkItem {
  NotPrepared why = NotPrepared::kReady;
  WorkItem item = WorkItem::kParamOnly;
  // What the check before the camera looks at (ready only).
  WorkItemFiles files;
  // kFilesMissing: the box the window shows for the first missing file ("Error Fw Files !!!\n
  // PATH not found"), the missing files in order ("(no file set)" for an empty path), the log
  // line "File(s) not found! PATH...", and the keys of Isp.ini left empty (the advice to fill
  // them).
  std::string missing_box;
  std::vector<std::string> missing;
  std::string missing_line;
  std::vector<std::string> unset_keys;
  // A restore: the checked backup's record.
  BackupRecord backup;

  bool ready() const { return why == NotPrepared::kReady; }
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
  // Work items, prepared on the settings as they stand (LoadChipSettings, and in the window the
  // operator's choice of files, come first). A ready one has its number in settings().WorkItem;
  // the front end then checks its files (preflight) and posts IspStart.
  PreparedWorkItem PrepareBurn(const BurnChoice& choice);
  // A verified burn of the kept backup at `backup_path` in place of the firmware of Isp.ini,
  // which comes back with EndRestore() (when the work item ends, or when it does not start). A
  // backup that fails its check, or a missing file, leaves the firmware as it was.
  PreparedWorkItem PrepareRestore(const std::string& backup_path);
  PreparedWorkItem PrepareRead();
  // The files `item` sends and writes with the settings as they stand.
  WorkItemFiles FilesOf(WorkItem item) const;
  // Puts the firmware of Isp.ini back after a restore; nothing when none is under way.
  void EndRestore();
  bool RestoreUnderWay() const { return restoring_.has_value(); }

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
  // The firmware file and id of Isp.ini while a restore burns a backup in their place.
  std::optional<std::pair<std::string, uint16_t>> restoring_;
};

}  // namespace ostrel
