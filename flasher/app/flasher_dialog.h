// FlasherDialog: Ostrel's one window. It reads Isp.ini at start-up, fixes the mode (KVRQ960 or
// unsupported chip), turns the operator's buttons and keys into work items, and is the window
// of the procedures (DialogServices).
//
// Threading: the dispatcher's events are run one at a time on a worker thread, so a long USB
// step never freezes the window. Everything a step tells the window (log lines, status, caption,
// buttons, progress) is queued to the window thread in order; message boxes and pickers a step
// raises come up on the window thread while the step waits for the answer. Commands of the
// operator that touch the settings wait until the running step has ended, as they would behind
// it in a single-threaded message queue.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "flasher/app/modal_runner.h"
#include "flasher/app/product_version.h"
#include "flasher/config/isp_config.h"
#include "flasher/dialog_services.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/procedures/preflight.h"
#include "flasher/procedures/work_item_outcome.h"
#include "flasher/usb/camera_lock.h"
#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/timer_service.h"
#include "flasher/usb/usb_device.h"

namespace ostrel {

// What the window works with; everything must outlive it.
struct FlasherEnvironment {
  platform::Dialogs* dialogs = nullptr;
  platform::Clock* clock = nullptr;
  TimerService* timers = nullptr;  // the bulk-read watchdog, the bound of the camera's return
  UsbTransport* transport = nullptr;
  ModalRunner* modal = nullptr;  // "Select Files" and the About box
  ProductVersionWords version{};
  // The camera is the simulator: the caption and the log say so.
  bool simulated = false;
  // Where Isp.ini lives (the program's folder); its relative file names are taken from here.
  std::string program_folder;
  // Where the start-up conversion writes its console line; standard error when null.
  std::ostream* console = nullptr;
  // Where Isp.ini and the files it names live, and why: shown in the About box.
  std::string files_description;
  // The lock every flasher on this machine takes before it talks to the camera; none when empty
  // (a simulated camera is the window's own).
  std::string camera_lock;
};

// The environment of a window on `transport`, with its program folder; the version, console and
// files description keep their defaults for the caller to set. `simulated` when the transport
// is the simulated camera.
FlasherEnvironment MakeFlasherEnvironment(platform::Dialogs& dialogs, platform::Clock& clock,
                                          TimerService& timers, UsbTransport& transport,
                                          ModalRunner& modal, std::string program_folder,
                                          bool simulated);

// Appended to every caption while the simulated camera is in use.
inline constexpr char kSimulatedCaptionSuffix[] = "  [SIMULATED CAMERA]";
inline constexpr char kSimulatedLogLine[] = "Simulated camera (demo): no real burn.";

class FlasherDialog : public QDialog, public DialogServices {
 public:
  // Runs the dialog initialisation: reads Isp.ini of the program folder, fixes the mode.
  explicit FlasherDialog(const FlasherEnvironment& env, QWidget* parent = nullptr);
  ~FlasherDialog() override;

  // DialogServices; callable from any thread.
  void AddLog(const std::string& line) override;
  void ClearLog() override;
  void SetStatusText(const std::string& text) override;
  void EnableButtons(bool enabled) override;
  void Repaint() override;
  void SetCaption(const std::string& caption) override;
  std::array<uint16_t, 4> ProductVersion() const override { return version_; }
  void SetProgress(uint64_t done, uint64_t total) override;
  void SetStageProgress(WorkStage stage, uint64_t done, uint64_t total) override;
  void StageStarted(WorkStage stage) override { SetStageProgress(stage, 0, 1); }
  void StageFinished(WorkStage stage) override { SetStageProgress(stage, 1, 1); }
  platform::Dialogs& Dialogs() override;

  // Operator commands.
  void IspButtonClick();
  void VerCheckButtonClick();
  void ReadButtonClick();
  // Lists the backups and burns the chosen one with verify.
  void RestoreButtonClick();
  void ShowAbout();

  bool Kvrq960Mode() const { return kvrq960_mode_; }
  // No step runs, none is pending and no command waits: the window is at rest.
  bool Idle() const;
  // A work item is under way: a step runs or is pending, or the camera's return is awaited.
  bool WorkItemRunning() const;
  QStringList LogLines() const;
  IspDispatcher& dispatcher() { return dispatcher_; }
  FlasherSession& session() { return session_; }
  const IspSettings& settings() const { return settings_; }
  const StartupConfig& startup() const { return startup_; }

  // Controls; member name == objectName.
  QListWidget* LogList = nullptr;
  QPushButton* IspButton = nullptr;
  QPushButton* VerCheckButton = nullptr;
  QPushButton* ReadButton = nullptr;
  QCheckBox* SilentModeCheck = nullptr;
  QCheckBox* ReadVerifyCheck = nullptr;
  // The camera's firmware is kept before a burn writes it ([Backup] Enabled of Isp.ini).
  QCheckBox* BackupCheck = nullptr;
  QPushButton* RestoreButton = nullptr;
  QGroupBox* ChipFrame = nullptr;
  QRadioButton* Kvrq960Radio = nullptr;
  QGroupBox* CoreFrame = nullptr;
  QRadioButton* MaskRadio = nullptr;
  QRadioButton* NormalRadio = nullptr;
  QGroupBox* StorageFrame = nullptr;
  QRadioButton* NandRadio = nullptr;
  QRadioButton* RomRadio = nullptr;
  QRadioButton* Kvrq71Radio = nullptr;
  QRadioButton* Kvrq72Radio = nullptr;
  QRadioButton* Kvrq74Radio = nullptr;
  QComboBox* ChipCombo = nullptr;
  QStatusBar* StatusBar = nullptr;
  // The stage in hand by name, 0 to 100 % for each stage.
  QProgressBar* ProgressBar = nullptr;
  // How the last work item ended and what to do next; the status bar says the same.
  QLabel* ResultLine = nullptr;
  // Shown while the camera's return is awaited; ends the wait.
  QPushButton* CancelWaitButton = nullptr;
  QAction* AboutAction = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // While a work item runs, asks first; on yes it is stopped after its current step and the
  // window closes once that step has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  class WindowThreadDialogs;

  void BuildWindow();
  void InitDialog();
  void ShowMaskFlags();
  // Logs which of the three files Isp.ini leaves empty (`unset`), and how to fill them.
  void TellUnsetChipFiles(const std::vector<std::string>& unset);
  // Why a work item did not start: the box of the missing file, then the log line.
  void TellNotPrepared(const PreparedWorkItem& prepared);
  // The box that names a missing file ("Error Fw Files !!!\nPATH not found").
  void ShowMissingFileBox(const std::string& text);
  // Runs `command` on the window thread now, or after the running step when one runs.
  void WhenIdle(std::function<void()> command);
  // Starts the next dispatcher event on the worker when none runs.
  void Pump();
  void StepEnded();
  // Runs `fn` on the window thread: at once when called there, queued otherwise.
  void OnWindowThread(std::function<void()> fn);
  // Keys, looked at before the dialog's own handling. True swallows the key.
  bool HandleKey(int key);
  void F5Key();
  void F6Key();
  void IspKvrq960();
  void IspSingleFile();
  void BurnSingleFile(const std::string& path);
  // Takes the camera for this window (another flasher may hold it: then a log line and false).
  bool ClaimCamera();
  // Lets other flashers have the camera once nothing runs or waits here.
  void ReleaseCameraWhenIdle();
  // The files of the work item checked before anything is sent; a doubt is asked about.
  bool Preflight(const WorkItemFiles& files);
  // A work item begins: its end state will be shown when it ends.
  void BeginWorkItem(WorkItem work_item);
  void ShowEnd(const WorkItemEnd& end);

  FlasherEnvironment env_;
  ProductVersionWords version_;
  std::unique_ptr<WindowThreadDialogs> window_dialogs_;
  // The run's parts; the references below are its own, by their short names.
  FlasherSession session_;
  IspContext& ctx_;
  IspSettings& settings_;
  StartupConfig& startup_;
  IspDispatcher& dispatcher_;
  FlasherProcedures& procedures_;
  // The steps the dispatcher runs, seen for the end state.
  OutcomeRecorder outcome_{procedures_};
  CameraLock camera_lock_;

  bool kvrq960_mode_ = false;
  bool param_only_ = false;
  // The single-file selection of unsupported-chip mode, kept for the run.
  std::string single_file_;
  bool single_file_confirmed_ = false;

  // Window-thread state of the worker.
  QThreadPool worker_;
  bool step_running_ = false;
  bool closing_ = false;
  // The operator agreed to close while a work item ran: close when it has stopped.
  bool close_when_stopped_ = false;
  std::deque<std::function<void()>> waiting_commands_;
};

}  // namespace ostrel
