/*
 * Runs the flasher's main window. It builds the widgets, loads the startup and chip settings
 * through the session, and turns button clicks and the F5 and F6 keys into work posted on the
 * session's dispatcher. Steps run one at a time on a one-thread pool: Pump starts the next pending
 * step, and StepEnded, queued back to the window thread, replays operator commands held by
 * WhenIdle, pumps again, shows the end of the work item and frees the camera lock once all is
 * quiet. The worker reaches widgets only through OnWindowThread and reaches boxes only through
 * WindowThreadDialogs, which blocks it until the window thread answers. The closing_ and
 * close_when_stopped_ flags make sure a running step ends before the window goes.
 */
#include "flasher/app/flasher_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <iostream>
#include <utility>

#include "flasher/app/about_dialog.h"
#include "flasher/app/app_icon.h"
#include "flasher/app/file_selection.h"
#include "flasher/app/restore_dialog.h"
#include "flasher/app/select_files_dialog.h"
#include "flasher/app/startup_image.h"
#include "flasher/config/paths.h"

namespace ostrel {
namespace {

// Sets the object name and hands the widget back, so creating and naming fit in one expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// The help text of KVRQ960 mode, line by line (the first line ends in a full-width colon).
const char* const kHelpText[] = {
    "ISP Function Explain\xEF\xBC\x9A",
    "1.Insure that your camera is ",
    "  functioning correctly.",
    "2.Connect the camera to your PC",
    "  with the USB cable in Setup",
    "  mode.",
    "3.Click 'ISP' to start burn.",
    "4.Click 'ISP' to change selections",
    "  of dram param, Isp core and ",
    "  burn files if 'Silent Mode'",
    "  is unchecked.",
    "5.Read and verify after burn if",
    "  'Read Verify' is checked.",
    "6.Click 'Read' to read files",
    "  from camera.",
};

// Resolution of the progress bar: done/total is mapped onto 0..1000 so that large byte counts fit
// an int range.
constexpr int kProgressSteps = 1000;

}  // namespace

// The dialogs of the platform, always shown on the window thread: a step on the worker waits
// for the answer. While the window closes, nothing new is shown and the answer is Cancel.
class FlasherDialog::WindowThreadDialogs : public platform::Dialogs {
 public:
  WindowThreadDialogs(FlasherDialog& window, platform::Dialogs& inner)
      : window_(window), inner_(inner) {}

  platform::Answer MessageBox(const std::string& title, const std::string& text,
                              platform::Icon icon, platform::Buttons buttons) override {
    return Call(platform::Answer::kCancel,
                [&] { return inner_.MessageBox(title, text, icon, buttons); });
  }
  std::optional<std::string> OpenFile(const FileRequest& request) override {
    return Call(std::optional<std::string>(), [&] { return inner_.OpenFile(request); });
  }
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override {
    return Call(std::optional<std::string>(),
                [&] { return inner_.BrowseFolder(title, initial_dir); });
  }

 private:
  // Runs fn on the window thread and returns its answer. On that thread fn runs directly, since a
  // blocking queued call to one's own thread would never return. closing_ is read at run time on
  // the window thread, so a box asked for after closing began gives closing_answer, such as
  // kCancel for a message box.
  template <typename R, typename Fn>
  R Call(R closing_answer, Fn fn) {
    if (QThread::currentThread() == window_.thread()) {
      return window_.closing_ ? closing_answer : fn();
    }
    R result = closing_answer;
    // BlockingQueuedConnection parks the calling thread until the lambda has run. That is why
    // result and the arguments captured by reference can live on the caller's stack.
    QMetaObject::invokeMethod(
        &window_, [&] { result = window_.closing_ ? closing_answer : fn(); },
        Qt::BlockingQueuedConnection);
    return result;
  }

  FlasherDialog& window_;
  platform::Dialogs& inner_;
};

// Gathers the services into an environment by pointer, so the referenced objects must outlive
// every window made from it. Fields not set here (version, console, camera lock, files
// description) keep what the struct gives them.
FlasherEnvironment MakeFlasherEnvironment(platform::Dialogs& dialogs, platform::Clock& clock,
                                          TimerService& timers, UsbTransport& transport,
                                          ModalRunner& modal, std::string program_folder,
                                          bool simulated) {
  FlasherEnvironment env;
  env.dialogs = &dialogs;
  env.clock = &clock;
  env.timers = &timers;
  env.transport = &transport;
  env.modal = &modal;
  env.program_folder = std::move(program_folder);
  env.simulated = simulated;
  return env;
}

// The references ctx_, settings_, startup_, dispatcher_ and procedures_ are taken from session_,
// so they need session_ declared ahead of them in the class. The session gets this window as its
// dialog services.
FlasherDialog::FlasherDialog(const FlasherEnvironment& env, QWidget* parent)
    : QDialog(parent),
      env_(env),
      version_(env.version),
      window_dialogs_(std::make_unique<WindowThreadDialogs>(*this, *env.dialogs)),
      // Progress comes from the procedures, by stage.
      session_({*env.transport, *env.clock, *env.timers, *this, env.program_folder}),
      ctx_(session_.context()),
      settings_(session_.settings()),
      startup_(session_.startup()),
      dispatcher_(session_.dispatcher()),
      procedures_(session_.procedures()) {
  // At most one thread, so dispatcher steps never overlap; step_running_ tracks whether that
  // thread has work.
  worker_.setMaxThreadCount(1);
  // The session records into outcome_. StepEnded and SetProgress later read whether a work item is
  // active.
  session_.SetSteps(&outcome_);
  // The wake-up may come from any thread. It becomes a queued Pump, so steps are always started
  // from the window thread.
  dispatcher_.SetWakeup([this] {
    QMetaObject::invokeMethod(
        this, [this] { Pump(); }, Qt::QueuedConnection);
  });
  session_.SetWaitObserver([this](bool registered) {
    // The wait for the camera's return has no length: a busy bar while it lasts, and Cancel.
    OnWindowThread([this, registered] {
      // Cancel shows only while the wait is registered. When the wait ends, a busy bar (maximum 0)
      // is hidden, while a bar that a stage gave a range stays for that stage.
      CancelWaitButton->setVisible(registered);
      if (registered) {
        ProgressBar->setRange(0, 0);
        ProgressBar->setFormat(QStringLiteral("Waiting for the camera"));
        ProgressBar->show();
      } else if (ProgressBar->maximum() == 0) {
        ProgressBar->hide();
      }
    });
  });
  // AddLog marshals to the window thread, so the transport may report problems from the worker.
  // The destructor removes the sink.
  env_.transport->SetProblemSink([this](const std::string& text) { AddLog(text); });

  // The widgets must exist before InitDialog, which logs into them and ticks them.
  BuildWindow();
  InitDialog();
  // The filter sees every key press in the application; eventFilter narrows it down to the first
  // receiver.
  qApp->installEventFilter(this);
}

FlasherDialog::~FlasherDialog() {
  // Set first, so boxes asked for from now on give their closing answer and Pump starts no new
  // step.
  closing_ = true;
  qApp->removeEventFilter(this);
  env_.transport->SetProblemSink(nullptr);
  // A step may be waiting for the window thread (a box): keep serving it until the step ends.
  while (!worker_.waitForDone(10)) QCoreApplication::processEvents();
  // A late arrival or time-out of the session (destroyed after this body) reaches no widget.
  dispatcher_.SetWakeup(nullptr);
  // The session's wait observer would touch ProgressBar and CancelWaitButton, so it is removed as
  // well.
  session_.SetWaitObserver(nullptr);
}

// Creates and lays out every widget. Signals are connected for the work buttons, Restore, the
// backup box, the wait Cancel and the About action; other controls are only read by commands or
// set by InitDialog.
void FlasherDialog::BuildWindow() {
  setWindowTitle(QString::fromLatin1(kTemplateCaption));
  setWindowIcon(OstrelIcon());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

  LogList = Named(new QListWidget, "LogList");
  LogList->setSelectionMode(QAbstractItemView::SingleSelection);
  LogList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Lines are never cut: a long one wraps (the camera-did-not-return advice fits a small screen).
  LogList->setWordWrap(true);
  LogList->setTextElideMode(Qt::ElideNone);
  // Adjust lays the items out again on resize, so wrapped lines re-wrap to the new width.
  LogList->setResizeMode(QListView::Adjust);
  LogList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  LogList->setMinimumSize(300, 280);

  IspButton = Named(new QPushButton(QStringLiteral("ISP [F5]")), "IspButton");
  VerCheckButton = Named(new QPushButton(QStringLiteral("Ver. Check")), "VerCheckButton");
  ReadButton = Named(new QPushButton(QStringLiteral("Read [F6]")), "ReadButton");
  for (QPushButton* b : {IspButton, VerCheckButton, ReadButton}) b->setMinimumWidth(110);
  connect(IspButton, &QPushButton::clicked, this, [this] { IspButtonClick(); });
  connect(VerCheckButton, &QPushButton::clicked, this, [this] { VerCheckButtonClick(); });
  connect(ReadButton, &QPushButton::clicked, this, [this] { ReadButtonClick(); });

  SilentModeCheck = Named(new QCheckBox(QStringLiteral("Silent Mode")), "SilentModeCheck");
  ReadVerifyCheck = Named(new QCheckBox(QStringLiteral("Read Verify")), "ReadVerifyCheck");
  // English like every text of the flasher, whatever the desktop's language.
  BackupCheck = Named(new QCheckBox(QStringLiteral("Back up the camera first")), "BackupCheck");
  RestoreButton = Named(new QPushButton(QString::fromUtf8("Restore…")), "RestoreButton");
  RestoreButton->setMinimumWidth(110);
  connect(RestoreButton, &QPushButton::clicked, this, [this] { RestoreButtonClick(); });
  connect(BackupCheck, &QCheckBox::toggled, this, [this](bool on) {
    // A toggle that matches the stored setting, such as the setChecked in InitDialog, is ignored,
    // so only a change by the operator is written to Isp.ini.
    if (on == procedures_.backup().enabled) return;
    std::string error;
    // A failed save is only logged; the check box is not put back.
    if (!session_.SetBackupEnabled(on, &error)) {
      AddLog("Isp.ini: the backup choice was not saved (" + error + ")");
    }
  });

  ChipFrame = Named(new QGroupBox, "ChipFrame");
  Kvrq960Radio = Named(new QRadioButton(QStringLiteral("KVRQ960")), "Kvrq960Radio");
  auto* chip_layout = new QHBoxLayout(ChipFrame);
  chip_layout->setContentsMargins(6, 2, 6, 2);
  chip_layout->addWidget(Kvrq960Radio);

  // Display only: several keys may apply at once, so the buttons are not exclusive.
  auto display_radio = [](const char* text, const char* name) {
    // Disabled, so the operator cannot change what Isp.ini said; ShowMaskFlags alone ticks these.
    auto* radio = Named(new QRadioButton(QString::fromLatin1(text)), name);
    radio->setAutoExclusive(false);
    radio->setEnabled(false);
    return radio;
  };
  CoreFrame = Named(new QGroupBox, "CoreFrame");
  MaskRadio = display_radio("Mask", "MaskRadio");
  NormalRadio = display_radio("Normal", "NormalRadio");
  auto* core_layout = new QVBoxLayout(CoreFrame);
  core_layout->setContentsMargins(6, 4, 6, 4);
  core_layout->addWidget(MaskRadio);
  core_layout->addWidget(NormalRadio);
  StorageFrame = Named(new QGroupBox, "StorageFrame");
  NandRadio = display_radio("Nand", "NandRadio");
  RomRadio = display_radio("Rom", "RomRadio");
  auto* storage_layout = new QVBoxLayout(StorageFrame);
  storage_layout->setContentsMargins(6, 4, 6, 4);
  storage_layout->addWidget(NandRadio);
  storage_layout->addWidget(RomRadio);

  // Controls of other chip models, kept hidden and without behaviour.
  Kvrq71Radio = Named(new QRadioButton(QStringLiteral("KVRQ71")), "Kvrq71Radio");
  Kvrq72Radio = Named(new QRadioButton(QStringLiteral("KVRQ72")), "Kvrq72Radio");
  Kvrq74Radio = Named(new QRadioButton(QStringLiteral("KVRQ74")), "Kvrq74Radio");
  ChipCombo = Named(new QComboBox, "ChipCombo");
  ChipCombo->addItems({QStringLiteral("KVRQ71"), QStringLiteral("KVRQ72"), QStringLiteral("KVRQ74"),
                       QStringLiteral("KVRQ960")});
  for (QWidget* w :
       std::initializer_list<QWidget*>{Kvrq71Radio, Kvrq72Radio, Kvrq74Radio, ChipCombo}) {
    w->setEnabled(false);
    w->hide();
  }

  auto* frames = new QHBoxLayout;
  frames->setSpacing(6);
  frames->addWidget(CoreFrame);
  frames->addWidget(StorageFrame);
  auto* right = new QVBoxLayout;
  right->addWidget(IspButton);
  right->addWidget(VerCheckButton);
  right->addWidget(ReadButton);
  right->addSpacing(4);
  right->addWidget(SilentModeCheck);
  right->addWidget(ReadVerifyCheck);
  right->addWidget(BackupCheck);
  right->addWidget(RestoreButton);
  right->addWidget(ChipFrame);
  right->addLayout(frames);
  right->addWidget(Kvrq71Radio);
  right->addWidget(Kvrq72Radio);
  right->addWidget(Kvrq74Radio);
  right->addWidget(ChipCombo);
  right->addStretch(1);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(16, 14, 16, 8);
  top->setSpacing(18);
  // Stretch 1 gives all spare width to the log; the button column keeps its own width.
  top->addWidget(LogList, 1);
  top->addLayout(right);

  // The progress bar and the wait Cancel are permanent widgets: they sit on the right and are not
  // covered by showMessage texts.
  StatusBar = Named(new QStatusBar, "StatusBar");
  StatusBar->setSizeGripEnabled(false);
  ProgressBar = Named(new QProgressBar, "ProgressBar");
  ProgressBar->setMaximumWidth(180);
  ProgressBar->hide();
  StatusBar->addPermanentWidget(ProgressBar);
  CancelWaitButton = Named(new QPushButton(QStringLiteral("Cancel")), "CancelWaitButton");
  CancelWaitButton->hide();
  connect(CancelWaitButton, &QPushButton::clicked, this,
          [this] { dispatcher_.CancelArrivalWait(); });
  StatusBar->addPermanentWidget(CancelWaitButton);

  // Hidden until ShowEnd gives it the result of a work item.
  ResultLine = Named(new QLabel, "ResultLine");
  ResultLine->setWordWrap(true);
  ResultLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ResultLine->setContentsMargins(10, 6, 10, 6);
  QFont result_font = ResultLine->font();
  result_font.setBold(true);
  ResultLine->setFont(result_font);
  ResultLine->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top, 1);
  layout->addWidget(ResultLine);
  layout->addWidget(StatusBar);

  // Linux windows have no system menu of their own: the About entry sits in the context menu.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  // Added before About, so the separator sits above it in the context menu.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  AboutAction = new QAction(QString::fromUtf8("关于 Ostrel(&A)..."), this);
  AboutAction->setObjectName(QStringLiteral("AboutAction"));
  connect(AboutAction, &QAction::triggered, this, [this] { ShowAbout(); });
  addAction(AboutAction);
}

void FlasherDialog::InitDialog() {
  std::string ini_error;
  // A missing Isp.ini leaves ini_error empty; only a file that is there and unusable fills it.
  session_.LoadStartupConfig(&ini_error);
  if (!ini_error.empty()) {
    // A file that is there and cannot be read (far too large, for one) is told, never taken
    // as a missing one.
    const std::string text = "Isp.ini cannot be used: " + ini_error;
    AddLog(text);
    // Shown while the window is being made, on its own thread: straight to the platform.
    env_.dialogs->MessageBox(ExeTitle(), text, platform::Icon::kError, platform::Buttons::kOk);
  }
  // Outside 2..10 the window stays in single-file mode: with kvrq960_mode_ false, the ISP button
  // browses for one image. Backup and restore are disabled because they belong to the chip burn.
  if (startup_.ChipID < 2 || startup_.ChipID > 10) {
    kvrq960_mode_ = false;
    BackupCheck->setEnabled(false);
    RestoreButton->setEnabled(false);
    AddLog("This AP is not support the chip!");
    if (env_.simulated) {
      // SetCaption is not reached on this path, so the simulated suffix is added to the template
      // caption here.
      AddLog(kSimulatedLogLine);
      setWindowTitle(QString::fromLatin1(kTemplateCaption) +
                     QString::fromLatin1(kSimulatedCaptionSuffix));
    }
    return;
  }
  if (startup_.ChipID == 2) {
    // Only ChipID 2 converts the startup image; its messages go to the environment's console, or
    // else to standard error.
    ConvertStartupImage(kStartupInputName, kStartupOutputName,
                        env_.console ? *env_.console : std::cerr);
  }
  // Any accepted ChipID, 7 for example, is overwritten with kChipKvrq960, so every later step sees
  // that one chip.
  startup_.ChipID = kChipKvrq960;
  kvrq960_mode_ = true;
  for (const char* line : kHelpText) AddLog(line);
  ShowMaskFlags();
  Kvrq960Radio->setChecked(true);
  session_.LoadChipSettings(kChipKvrq960);
  SetCaption(VersionCaption(version_));
  BackupCheck->setChecked(procedures_.backup().enabled);
  if (env_.simulated) AddLog(kSimulatedLogLine);
  // Logs advice naming Isp.ini when any chip-file key is unset, so the operator learns of it
  // before the first burn.
  TellUnsetChipFiles(UnsetChipFileKeys(settings_, session_.program_folder()));
}

void FlasherDialog::TellUnsetChipFiles(const std::vector<std::string>& unset) {
  if (!unset.empty()) AddLog(UnsetChipFilesAdvice(unset, session_.IspIniPath()));
}

void FlasherDialog::TellNotPrepared(const PreparedWorkItem& prepared) {
  // A refused backup has said why in the log already.
  if (prepared.why != NotPrepared::kFilesMissing) return;
  // The same text is both shown in a warning box and logged.
  ShowMissingFileBox(prepared.missing_box);
  AddLog(prepared.missing_line);
}

void FlasherDialog::ShowMissingFileBox(const std::string& text) {
  // Goes through Dialogs(), so a call from the worker waits for the window thread, and while
  // closing the box is not shown.
  Dialogs().MessageBox(ExeTitle(), text, platform::Icon::kWarning, platform::Buttons::kOk);
}

// Each Isp.ini key equal to exactly 1 ticks its core and storage buttons. Since the buttons are
// not exclusive, MaskRom=1 and NormalNand=1 tick all four. Nothing is unticked, and any other
// value counts as off.
void FlasherDialog::ShowMaskFlags() {
  const struct {
    int32_t key;
    QRadioButton* core;
    QRadioButton* storage;
  } flags[] = {{startup_.MaskRom, MaskRadio, RomRadio},
               {startup_.MaskNand, MaskRadio, NandRadio},
               {startup_.NormalRom, NormalRadio, RomRadio},
               {startup_.NormalNand, NormalRadio, NandRadio}};
  for (const auto& flag : flags) {
    if (flag.key != 1) continue;
    flag.core->setChecked(true);
    flag.storage->setChecked(true);
  }
}

// ---- DialogServices

void FlasherDialog::OnWindowThread(std::function<void()> fn) {
  // On the window thread fn runs at once, in order with the caller. From another thread it is
  // queued and runs later, so a worker's call returns before the widget changes; captures must
  // therefore be by value.
  if (QThread::currentThread() == thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  }
}

void FlasherDialog::AddLog(const std::string& line) {
  OnWindowThread([this, line] {
    // Lines are read as UTF-8, which the help text's first line needs.
    LogList->addItem(QString::fromUtf8(line.c_str()));
    LogList->scrollToBottom();
  });
}

void FlasherDialog::ClearLog() {
  OnWindowThread([this] { LogList->clear(); });
}

void FlasherDialog::SetStatusText(const std::string& text) {
  OnWindowThread([this, text] { StatusBar->showMessage(QString::fromUtf8(text.c_str())); });
}

void FlasherDialog::EnableButtons(bool enabled) {
  OnWindowThread([this, enabled] {
    for (QPushButton* b : {IspButton, VerCheckButton, ReadButton}) b->setEnabled(enabled);
    // Backups belong to the KVRQ960's burn; the single-file burn has none.
    RestoreButton->setEnabled(enabled && kvrq960_mode_);
    // A restore burnt a backup in place of the firmware of Isp.ini: that one is back now.
    if (enabled) session_.EndRestore();
  });
}

void FlasherDialog::Repaint() {
  OnWindowThread([this] { repaint(); });
}

void FlasherDialog::SetCaption(const std::string& caption) {
  OnWindowThread([this, caption] {
    QString title = QString::fromUtf8(caption.c_str());
    if (env_.simulated) title += QString::fromLatin1(kSimulatedCaptionSuffix);
    setWindowTitle(title);
  });
}

void FlasherDialog::SetStageProgress(WorkStage stage, uint64_t done, uint64_t total) {
  // A zero total goes to SetProgress, which decides whether a bar that is shown stays.
  if (total == 0) {
    SetProgress(done, total);
    return;
  }
  // The stage name is made on the calling thread and copied into the queued lambda.
  const QString name = QString::fromLatin1(StageName(stage));
  OnWindowThread([this, name, done, total] {
    ProgressBar->setRange(0, kProgressSteps);
    ProgressBar->setFormat(name + QStringLiteral(" %p%"));
    // done is capped at total and scaled before dividing: 300 of 1200 gives 300*1000/1200 = 250,
    // shown as 25%.
    ProgressBar->setValue(static_cast<int>(std::min(done, total) * kProgressSteps / total));
    ProgressBar->show();
  });
}

void FlasherDialog::SetProgress(uint64_t done, uint64_t total) {
  OnWindowThread([this, done, total] {
    if (total == 0) {
      // A stage that ended keeps its bar until the next stage or the end of the work item.
      if (outcome_.active() && ProgressBar->maximum() != 0) return;
      // Reached when no work item is active or the bar is the wait's busy bar. reset empties it
      // for the next show.
      ProgressBar->hide();
      ProgressBar->reset();
      return;
    }
    ProgressBar->setRange(0, kProgressSteps);
    ProgressBar->setFormat(QStringLiteral("%p%"));
    ProgressBar->setValue(static_cast<int>(std::min(done, total) * kProgressSteps / total));
    ProgressBar->show();
  });
}

// Boxes asked for by commands and steps go through the wrapper; only InitDialog calls the platform
// directly.
platform::Dialogs& FlasherDialog::Dialogs() { return *window_dialogs_; }

// ---- The worker

bool FlasherDialog::Idle() const {
  // Unlike WorkItemRunning, an arrival wait on its own does not count against being idle here.
  return !step_running_ && waiting_commands_.empty() && !dispatcher_.HasPending();
}

bool FlasherDialog::WorkItemRunning() const {
  // True while a step runs, a step is pending or the dispatcher waits for the camera's return.
  // Closing, the keys and the camera lock all test this.
  return step_running_ || dispatcher_.HasPending() || dispatcher_.ArrivalRegistered();
}

// A second close while stopping is refused. A first close during work asks; on Yes it asks the
// dispatcher to stop after the current step, and it closes at once only if nothing is left
// running. With no work the window closes normally, and StepEnded calls close again once stopped
// work has drained.
void FlasherDialog::closeEvent(QCloseEvent* event) {
  if (close_when_stopped_ && WorkItemRunning()) {
    event->ignore();  // already stopping; the window closes when the step has ended
    return;
  }
  if (!close_when_stopped_ && WorkItemRunning()) {
    const platform::Answer answer = Dialogs().MessageBox(
        ExeTitle(), "A work item is running. Stop it after its current step and close the window?",
        platform::Icon::kQuestion, platform::Buttons::kYesNo);
    if (answer != platform::Answer::kYes) {
      event->ignore();
      return;
    }
    close_when_stopped_ = true;
    dispatcher_.StopAfterCurrentStep();
    // Checked again, because the stop may already have left nothing running.
    if (WorkItemRunning()) {
      event->ignore();
      return;
    }
  }
  QDialog::closeEvent(event);
}

// Operator commands never run beside a step. While one runs they are queued in order for StepEnded
// to replay; otherwise the command runs now, on the window thread.
void FlasherDialog::WhenIdle(std::function<void()> command) {
  if (step_running_) {
    waiting_commands_.push_back(std::move(command));
    return;
  }
  command();
}

// Starts at most one step: it returns while a step runs, while closing, or when nothing is
// pending. step_running_ is set before the pool starts, so a second Pump in between is refused.
void FlasherDialog::Pump() {
  if (step_running_ || closing_ || !dispatcher_.HasPending()) return;
  step_running_ = true;
  worker_.start([this] {
    dispatcher_.RunNext();
    // The end is queued back, so StepEnded always runs on the window thread, after RunNext has
    // returned.
    QMetaObject::invokeMethod(
        this, [this] { StepEnded(); }, Qt::QueuedConnection);
  });
}

void FlasherDialog::StepEnded() {
  step_running_ = false;
  // During destruction only the flag matters; the destructor is waiting on the pool and no widget
  // is touched.
  if (closing_) return;
  if (close_when_stopped_) {
    // Commands waiting behind the stopped work item are dropped with it.
    waiting_commands_.clear();
    // Steps that the stop left pending still run. The close is deferred by a zero timer so
    // closeEvent runs outside this call, and WorkItemRunning then lets it through.
    Pump();
    if (!WorkItemRunning()) QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  // Commands run in order. If one of them leads to a step starting, the rest stay queued for that
  // step's end.
  while (!waiting_commands_.empty() && !step_running_) {
    auto command = std::move(waiting_commands_.front());
    waiting_commands_.pop_front();
    command();
  }
  Pump();
  // The end shows only once every step and wait of the item is over and outcome_ still holds it.
  // End() yields its text and whether it went well.
  if (!step_running_ && !WorkItemRunning() && outcome_.active()) ShowEnd(outcome_.End());
  ReleaseCameraWhenIdle();
}

bool FlasherDialog::ClaimCamera() {
  // An empty lock path means no locking. A refused lock is logged, and the command goes no
  // further.
  if (env_.camera_lock.empty()) return true;
  std::string error;
  if (camera_lock_.TryTake(env_.camera_lock, &error)) return true;
  AddLog(error);
  return false;
}

void FlasherDialog::ReleaseCameraWhenIdle() {
  // The lock is held across the whole work item, including commands queued behind it, and is let
  // go only when all is quiet.
  if (!step_running_ && !WorkItemRunning() && waiting_commands_.empty()) camera_lock_.Release();
}

bool FlasherDialog::Preflight(const WorkItemFiles& files) {
  // Returns whether the camera may be used for these files; this window is passed as the services
  // the check may ask through.
  return ClearedForCamera(CheckWorkItemFiles(files), Doubts::kAsk, *this);
}

void FlasherDialog::BeginWorkItem(WorkItem work_item) {
  // Hides the previous result before outcome_ starts tracking the new item.
  ResultLine->hide();
  outcome_.Begin(work_item);
}

void FlasherDialog::ShowEnd(const WorkItemEnd& end) {
  const QString text = QString::fromUtf8(end.text.c_str());
  ResultLine->setText(text);
  // Green for success and red for failure. The text also goes to the status bar, and the bar is
  // hidden because the work is over.
  ResultLine->setStyleSheet(end.ok ? QStringLiteral("background:#d7f2d7; color:#0b4f0b;")
                                   : QStringLiteral("background:#f7d4d4; color:#7d0000;"));
  ResultLine->show();
  StatusBar->showMessage(text);
  ProgressBar->hide();
  ProgressBar->reset();
}

QStringList FlasherDialog::LogLines() const {
  QStringList lines;
  for (int i = 0; i < LogList->count(); ++i) lines << LogList->item(i)->text();
  return lines;
}

// ---- Operator commands

void FlasherDialog::IspButtonClick() {
  // The mode chosen in InitDialog decides the burn: chip files from Isp.ini, or one picked image.
  WhenIdle([this] {
    if (kvrq960_mode_) {
      IspKvrq960();
    } else {
      IspSingleFile();
    }
  });
}

void FlasherDialog::IspKvrq960() {
  param_only_ = false;
  ClearLog();
  // Settings are loaded again for each burn; a non-zero result ends the command without a burn.
  if (session_.LoadChipSettings(kChipKvrq960) != 0) return;
  bool confirmed = false;
  // In silent mode a missing file is told in its box before the dialog comes.
  const std::optional<std::string> missing = FirstMissingChipFile(settings_);
  // The file dialog comes unless silent mode is on and every chip file is present. With silent
  // mode on and the firmware file missing, the warning box shows first and then the dialog.
  if (missing && SilentModeCheck->isChecked()) ShowMissingFileBox(*missing);
  if (!SilentModeCheck->isChecked() || missing) {
    SelectFilesDialog select(settings_.ParamFile, settings_.IspFile, settings_.FwFile, Dialogs(),
                             this);
    // A cancel ends the command with settings_ unchanged.
    if (env_.modal->Run(select) != QDialog::Accepted) return;
    param_only_ = select.ParamOnly();
    // A path that the profile reader could not hold again is not taken.
    auto take = [](const std::string& path, std::string* field) {
      // kIniPathCapacity counts a terminator, so a path of that length or more keeps the old
      // value.
      if (path.size() < kIniPathCapacity) *field = path;
    };
    take(select.ParamFile(), &settings_.ParamFile);
    take(select.IspFile(), &settings_.IspFile);
    take(select.FwFile(), &settings_.FwFile);
    confirmed = true;
  }
  // param_only_ and Read Verify are taken as they stand at this moment.
  const PreparedWorkItem prepared =
      session_.PrepareBurn({param_only_, ReadVerifyCheck->isChecked(), /*check_files=*/true});
  if (!prepared.ready()) {
    TellNotPrepared(prepared);
    TellUnsetChipFiles(prepared.unset_keys);
    return;
  }
  if (!ClaimCamera()) return;
  // Once the lock is taken, a refused preflight must give it back, or the camera would stay
  // claimed with nothing running.
  if (!Preflight(prepared.files)) {
    ReleaseCameraWhenIdle();
    return;
  }
  std::string error;
  // Paths are saved only when the operator confirmed them in the dialog, and only after the
  // preflight passed. A failed save is logged and the burn goes on.
  if (confirmed && !session_.SaveChipFiles(&error)) {
    AddLog("Isp.ini: the file paths were not saved (" + error + ")");
  }
  // The work item begins before IspStart is posted, so outcome_ is already active when its steps
  // report.
  BeginWorkItem(settings_.WorkItem);
  dispatcher_.Post(IspStart);
}

void FlasherDialog::IspSingleFile() {
  ClearLog();
  // In silent mode an image confirmed earlier is burnt again without asking.
  if (SilentModeCheck->isChecked() && single_file_confirmed_) {
    Repaint();
    BurnSingleFile(single_file_);
    return;
  }
  std::string path = single_file_;
  if (!BrowseForFile(Dialogs(), &path, static_cast<int>(kIniPathCapacity),
                     FileFilter{"Bin File", "*.bin"}, "Select BIN File")) {
    return;
  }
  const platform::Answer answer = Dialogs().MessageBox(
      "Question", "Are you sure to down the file to your camera?\nPath:" + path,
      platform::Icon::kQuestion, platform::Buttons::kYesNo);
  // No, or Cancel while closing, ends the command; the picked path is not remembered.
  if (answer != platform::Answer::kYes) return;
  Repaint();
  single_file_ = path;
  // Remembered only after a Yes, so silent mode never burns an unconfirmed file.
  single_file_confirmed_ = true;
  SetStatusText("F/W: " + path);
  BurnSingleFile(path);
}

void FlasherDialog::BurnSingleFile(const std::string& path) {
  if (!ClaimCamera()) return;
  // One file with the single-image role, and nothing else to check.
  if (!Preflight({{{FileRole::kSingleImage, path}}, {}, {}})) {
    ReleaseCameraWhenIdle();
    return;
  }
  ResultLine->hide();
  // This burn does not use outcome_: its task builds the end itself and shows it through
  // OnWindowThread.
  dispatcher_.PostTask([this, path] {
    const int result = procedures_.SingleFileBurn(path);
    // Only a result of 0 counts as success; a 3, for example, gives "FAILED: ... (result 3)".
    const WorkItemEnd end =
        result == 0 ? WorkItemEnd{true, "Done: the image was burnt."}
                    : WorkItemEnd{false, "FAILED: the image was not burnt (result " +
                                             std::to_string(result) + "). See the log for why."};
    OnWindowThread([this, end] { ShowEnd(end); });
  });
}

void FlasherDialog::VerCheckButtonClick() {
  // Not routed through WhenIdle: the task is posted at once, and the dispatcher runs it on the
  // worker as a step.
  if (!ClaimCamera()) return;
  dispatcher_.PostTask([this] {
    VersionCheck(ctx_, *this);
    // Without a camera the operator needs more than the failed line: where to look next.
    if (!ctx_.transport.FindCamera()) {
      // FindCamera is asked again after the check, on the worker.
      AddLog("No camera found: run \"ostrel-cli doctor\" to see why and what to do.");
    }
  });
}

void FlasherDialog::ReadButtonClick() {
  // Prepares a read and starts it the same way as a burn, once the lock and the preflight pass:
  // outcome first, then IspStart.
  WhenIdle([this] {
    ClearLog();
    const PreparedWorkItem prepared = session_.PrepareRead();
    if (!ClaimCamera()) return;
    if (!Preflight(prepared.files)) {
      ReleaseCameraWhenIdle();
      return;
    }
    BeginWorkItem(prepared.item);
    dispatcher_.Post(IspStart);
  });
}

void FlasherDialog::RestoreButtonClick() {
  WhenIdle([this] {
    // Checked again inside the command, since it may have waited behind a step.
    if (!kvrq960_mode_) return;
    BackupStore store(procedures_.backup().folder);
    RestoreDialog dialog(store, this);
    // A cancel or an empty choice ends the command before the log is cleared.
    if (env_.modal->Run(dialog) != QDialog::Accepted || dialog.Chosen().empty()) return;
    ClearLog();
    if (session_.LoadChipSettings(kChipKvrq960) != 0) return;
    const PreparedWorkItem prepared = session_.PrepareRestore(dialog.Chosen());
    if (!prepared.ready()) {
      TellNotPrepared(prepared);
      return;
    }
    // Logged before the camera is claimed, so the log shows the chosen backup even when the
    // restore is refused.
    AddLog("Restore of " + dialog.Chosen() + " (SHA-256 " + prepared.backup.sha256 + ")");
    if (!ClaimCamera() || !Preflight(prepared.files)) {
      // EndRestore brings back Isp.ini's firmware in place of the backup, so a refused restore
      // leaves the next burn as before.
      session_.EndRestore();
      ReleaseCameraWhenIdle();
      return;
    }
    BeginWorkItem(prepared.item);
    dispatcher_.Post(IspStart);
  });
}

void FlasherDialog::ShowAbout() {
  // Run through the environment's modal runner, like every dialog of this window.
  AboutDialog about(version_, env_.files_description, this);
  env_.modal->Run(about);
}

// ---- Keys

bool FlasherDialog::eventFilter(QObject* watched, QEvent* event) {
  // Other event types pass through untouched.
  if (event->type() != QEvent::KeyPress) return false;
  // Only the first receiver counts; the same key passes the filter again on its way up.
  QWidget* first = focusWidget() ? focusWidget() : this;
  if (watched != first) return false;
  return HandleKey(static_cast<QKeyEvent*>(event)->key());
}

bool FlasherDialog::HandleKey(int key) {
  switch (key) {
    case Qt::Key_Escape:
      // Esc ends the work item and never closes the window.
      dispatcher_.Post(IspEnd);
      // Returning true keeps Esc from reaching QDialog, whose default would reject and close the
      // window.
      return true;
    case Qt::Key_F5:
      // A key starts work only when its button could: never while a work item runs.
      if (IspButton->isEnabled() && !WorkItemRunning()) F5Key();
      // Returning false lets F5 go on to its receiver after the work has been queued.
      return false;
    case Qt::Key_F6:
      if (ReadButton->isEnabled() && !WorkItemRunning()) F6Key();
      return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A push button with the focus takes Enter as its click; anywhere else Enter closes the
      // window like its close box.
      if (qobject_cast<QPushButton*>(focusWidget())) return false;
      // close() goes through closeEvent, so a running work item still asks first.
      close();
      return true;
    default:
      return false;
  }
}

void FlasherDialog::F5Key() {
  WhenIdle([this] {
    // The burn start runs at once, without the file dialog and with the settings as they stand;
    // but not with a file that does not fit its role unless the operator says so.
    const PreparedWorkItem prepared =
        session_.PrepareBurn({false, ReadVerifyCheck->isChecked(), /*check_files=*/false});
    // A refused lock ends the key's command before anything is posted.
    if (!ClaimCamera()) return;
    if (!Preflight(prepared.files)) {
      ReleaseCameraWhenIdle();
      return;
    }
    BeginWorkItem(prepared.item);
    // The version check and the burn start run in one task on the worker, in that order.
    dispatcher_.PostTask([this] {
      VersionCheck(ctx_, *this);
      // The burn start is the first step of a work item: its buttons stay off until it ends.
      EnableButtons(false);
      // The dispatcher takes over the rest of the burn from here.
      dispatcher_.StartBurnWorkItem();
    });
  });
}

void FlasherDialog::F6Key() {
  WhenIdle([this] {
    if (!ClaimCamera()) return;
    // The read's files are checked before it is prepared, so a refused preflight leaves nothing
    // posted.
    if (!Preflight(session_.FilesOf(WorkItem::kRead))) {
      ReleaseCameraWhenIdle();
      return;
    }
    // The version-check task is posted ahead of IspStart.
    dispatcher_.PostTask([this] { VersionCheck(ctx_, *this); });
    BeginWorkItem(session_.PrepareRead().item);
    dispatcher_.Post(IspStart);
  });
}

}  // namespace ostrel
