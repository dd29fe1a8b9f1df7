// The buttons "Проверить обновление" and "Перезапуск" of the first tab.
#include <QCoreApplication>
#include <QFileInfo>

#include "editor/shell/tform1.h"
#include "editor/updater/self_update.h"

void TForm1::BuildUpdateCheck() {
  Button33 = new QPushButton(QString::fromUtf8("Проверить обновление"));
  Button33->setObjectName(QStringLiteral("Button33"));
  Button34 = new QPushButton(QString::fromUtf8("Перезапуск"));
  Button34->setObjectName(QStringLiteral("Button34"));
  // Before the exit button, which stays last.
  const int exit_at = tab1_buttons_->indexOf(Button12);
  tab1_buttons_->insertWidget(exit_at < 0 ? tab1_buttons_->count() : exit_at, Button33);
  tab1_buttons_->insertWidget(tab1_buttons_->indexOf(Button33) + 1, Button34);
  if (!updater::kUpdaterEnabled) {
    // Distribution packages are updated by their package manager.
    Button33->setEnabled(false);
    SetHint(Button33, QString::fromUtf8("Обновление отключено в этой сборке: программу "
                                        "обновляет менеджер пакетов."));
  }
  connect(Button33, &QPushButton::clicked, this, [this] { Button33Click(); });
  connect(Button34, &QPushButton::clicked, this, [this] { Button34Click(); });
}

std::string TForm1::ExecutablePath() const {
  if (!UpdateSettings.executable_path.empty()) return UpdateSettings.executable_path;
  return QCoreApplication::applicationFilePath().toStdString();
}

void TForm1::Button33Click() { RunUpdate(); }

void TForm1::RunUpdate() {
  if (!updater::kUpdaterEnabled) {
    services().dialogs->MessageBox(
        "Zelvo-BIN",
        Tr(QString::fromUtf8("Обновление отключено в этой сборке: программу обновляет "
                             "менеджер пакетов."),
           QStringLiteral("Updates are off in this build: the package manager updates the "
                          "program."))
            .toStdString(),
        platform::Icon::kInformation, platform::Buttons::kOk);
    return;
  }
  const updater::UpdatePaths paths = updater::PathsBeside(ExecutablePath());
  const auto outcome =
      updater::DownloadVerifyAndSwap(UpdateSettings, paths, kEditorVersion, *services().dialogs,
                                     *services().clock, !IsRussianMode());
  if (outcome != updater::UpdateOutcome::kSwapped) return;
  services().dialogs->MessageBox("Zelvo-BIN",
                                 Tr(QString::fromUtf8("Обновление прошло удачно!"),
                                    QStringLiteral("Update went successfully!"))
                                     .toStdString(),
                                 platform::Icon::kInformation, platform::Buttons::kOk);
  services().shell->OpenUrl(UpdateSettings.info_page_url);
  Button34Click();
}

void TForm1::Button34Click() {
  hide();
  const std::string exe = ExecutablePath();
  services().shell->StartDetached(
      exe, {}, QFileInfo(QString::fromStdString(exe)).absolutePath().toStdString());
  QCoreApplication::quit();
}
