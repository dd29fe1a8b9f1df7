// The buttons "Проверить обновление" and "Перезапуск" of the first tab. The check, the download
// and the swap run off the window's thread behind a progress dialog with Cancel, so a slow or
// silent server never freezes the window.
#include "editor/updater/update_check.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <atomic>

#include "common/qt/local_path.h"
#include "editor/shell/tform1.h"
#include "editor/updater/self_update.h"
#include "editor/updater/tinet_updater.h"

// The running release's version stamp, kept in the program file so that a signed download can
// prove which release it is (tinet_updater.h); it must read kReleaseStampPrefix + kEditorVersion.
extern "C" [[gnu::used]] const char kZelvoBinReleaseStamp[] =
    "ZelvoBinRelease=1.0.6.0 beta 11112011";

namespace {

class ProgressDialog : public updater::UpdateProgress {
 public:
  explicit ProgressDialog(QWidget* owner) : owner_(owner) {}
  void Start(const std::string& text) override {
    dialog_ = new QProgressDialog(QString::fromStdString(text), QString(), 0, 0, owner_);
    dialog_->setObjectName(QStringLiteral("UpdateProgressDialog"));
    dialog_->setWindowTitle(QStringLiteral("Zelvo-BIN"));
    dialog_->setWindowModality(Qt::WindowModal);
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setCancelButtonText(
        owner_ ? static_cast<TForm1*>(owner_.data())
                     ->Tr(QString::fromUtf8("Отмена"), QStringLiteral("Cancel"))
               : QStringLiteral("Cancel"));
    dialog_->show();
  }
  void Advance(uint64_t received, uint64_t total) override {
    if (!dialog_) return;
    // In KiB, so that a release of any allowed size fits the dialog's int range.
    dialog_->setMaximum(static_cast<int>(total / 1024));
    dialog_->setValue(static_cast<int>(std::min(received, total) / 1024));
  }
  bool CancelRequested() const override { return dialog_ && dialog_->wasCanceled(); }
  void Finish() override {
    if (dialog_) dialog_->deleteLater();
    dialog_ = nullptr;
  }

 private:
  QPointer<QWidget> owner_;
  QPointer<QProgressDialog> dialog_;
};

// Who updates an editor built without the self-update: on Windows that is the installed copy,
// which the next version's installer replaces; elsewhere the distribution's package manager.
#ifdef _WIN32
const char kOffRussian[] =
    "Обновление отключено в этой сборке: программу обновляет установщик новой версии.";
const char kOffEnglish[] =
    "Updates are off in this build: the installer of a newer version updates the program.";
#else
const char kOffRussian[] =
    "Обновление отключено в этой сборке: программу обновляет менеджер пакетов.";
const char kOffEnglish[] =
    "Updates are off in this build: the package manager updates the program.";
#endif

}  // namespace

void TForm1::BuildUpdateCheck() {
  Button33 = new QPushButton(QString::fromUtf8("Проверить обновление"));
  Button33->setObjectName(QStringLiteral("Button33"));
  Button34 = new QPushButton(QString::fromUtf8("Перезапуск"));
  Button34->setObjectName(QStringLiteral("Button34"));
  // Before the exit button, which stays last.
  const int exit_at = tab1_buttons_->indexOf(Button12);
  tab1_buttons_->insertWidget(exit_at < 0 ? tab1_buttons_->count() : exit_at, Button33);
  tab1_buttons_->insertWidget(tab1_buttons_->indexOf(Button33) + 1, Button34);
  if (!updater::UpdaterEnabled()) {
    Button33->setEnabled(false);
    SetHint(Button33, QString::fromUtf8(kOffRussian));
  }
  connect(Button33, &QPushButton::clicked, this, [this] { Button33Click(); });
  connect(Button34, &QPushButton::clicked, this, [this] { Button34Click(); });
}

UpdateCheck::UpdateCheck(TForm1& form)
    : own_progress_(std::make_unique<ProgressDialog>(&form)), progress_(own_progress_.get()) {}

UpdateCheck::~UpdateCheck() = default;

updater::UpdaterSettings& TForm1::UpdateSettings() { return update_check_->settings; }

void TForm1::SetUpdateProgress(updater::UpdateProgress* progress) {
  update_check_->SetProgress(progress);
}

std::string UpdateCheck::ExecutablePath() const {
  if (!settings.executable_path.empty()) return settings.executable_path;
  // Qt spells it with '/': the swap's and the descriptor's paths (and what a failure names)
  // take the system's form.
  return platform::LocalPath(QCoreApplication::applicationFilePath());
}

void TForm1::Button33Click() { RunUpdate(); }

void TForm1::RunUpdate() {
  if (!updater::UpdaterEnabled()) {
    services().dialogs->MessageBox(
        "Zelvo-BIN",
        Tr(QString::fromUtf8(kOffRussian), QString::fromUtf8(kOffEnglish)).toStdString(),
        platform::Icon::kInformation, platform::Buttons::kOk);
    return;
  }
  const updater::UpdatePaths paths = updater::PathsBeside(update_check_->ExecutablePath());
  const bool english = !IsRussianMode();

  // What the worker and the window share; queued progress calls may outlive this function.
  struct Shared {
    std::atomic<bool> cancel{false};
  };
  auto shared = std::make_shared<Shared>();
  QPointer<TForm1> self(this);
  updater::UpdateProgress* progress = &update_check_->progress();
  updater::TransferControl transfer;
  transfer.clock = services().clock;
  transfer.cancel = &shared->cancel;
  transfer.progress = [self, shared, progress](uint64_t received, uint64_t total) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, shared, progress, received, total] {
          if (!self || shared->cancel) return;
          progress->Advance(received, total);
          if (progress->CancelRequested()) shared->cancel = true;
        },
        Qt::QueuedConnection);
  };

  Button33->setEnabled(false);
  progress->Start(
      Tr(QString::fromUtf8("Проверка обновления..."), QStringLiteral("Checking for updates..."))
          .toStdString());
  updater::UpdateOutcome outcome = updater::UpdateOutcome::kNoUpdate;
  std::string swap_error;
  const updater::UpdaterSettings settings = update_check_->settings;
  platform::Dialogs& dialogs = *services().dialogs;
  const platform::Clock& clock = *services().clock;
  QThread* worker = QThread::create([&] {
    outcome = updater::DownloadVerifyAndSwap(settings, paths, kEditorVersion, dialogs, clock,
                                             english, transfer, &swap_error);
  });
  QEventLoop wait;
  connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
  worker->start();
  wait.exec();
  worker->wait();
  delete worker;
  progress->Finish();
  Button33->setEnabled(true);

  switch (outcome) {
    case updater::UpdateOutcome::kSwapped:
      break;
    case updater::UpdateOutcome::kSwapFailed:
      services().dialogs->MessageBox(
          "Zelvo-BIN",
          (Tr(QString::fromUtf8("Не удалось заменить программу новой версией; работает прежняя.\n"),
              QStringLiteral("The new release could not be put in place; this version keeps "
                             "running.\n")) +
           QString::fromStdString(swap_error))
              .toStdString(),
          platform::Icon::kWarning, platform::Buttons::kOk);
      return;
    default:
      return;
  }
  services().dialogs->MessageBox("Zelvo-BIN",
                                 Tr(QString::fromUtf8("Обновление прошло удачно!"),
                                    QStringLiteral("Update went successfully!"))
                                     .toStdString(),
                                 platform::Icon::kInformation, platform::Buttons::kOk);
  services().shell->OpenUrl(update_check_->settings.info_page_url);
  Button34Click();
}

void TForm1::Button34Click() {
  hide();
  const std::string exe = update_check_->ExecutablePath();
  services().shell->StartDetached(
      exe, {}, platform::LocalPath(QFileInfo(QString::fromStdString(exe)).absolutePath()));
  QCoreApplication::quit();
}
