// screenshots OUT_DIR DEMO_DIR: renders the editor's six tabs (in both languages, at the start
// size and on a 1024x600 screen) and the flasher's window into PNG files, for the README. Runs on
// any Qt platform, offscreen included; the flasher reads the Isp.ini of DEMO_DIR (made by
// make_demo) and talks to a simulated camera.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulator_transport.h"
#include "common/io/checked_io.h"
#include "common/qt/qt_services.h"
#include "editor/shell/tform1.h"
#include "flasher/app/flasher_dialog.h"
#include "flasher/app/restore_dialog.h"
#include "flasher/backup/backup_store.h"
#include "flasher/config/paths.h"
#include "flasher/usb/timer_service.h"

namespace {

bool Save(QWidget& widget, const QString& path) {
  QCoreApplication::processEvents();
  if (widget.grab().save(path)) return true;
  std::fprintf(stderr, "screenshots: cannot write %s\n", path.toLocal8Bit().constData());
  return false;
}

// The Restore dialog over a backup folder of two backups, the second changed since it was kept.
bool SaveRestoreDialog(const QString& path) {
  QTemporaryDir dir;
  if (!dir.isValid()) return false;
  const std::string folder = dir.filePath(QStringLiteral("Backups")).toStdString();
  const std::string brn = dir.filePath(QStringLiteral("read.brn")).toStdString();
  const auto own = ostrel::FactoryBrn(ostrel::CameraFactoryFirmware());
  ostrel::BackupStore store(folder);
  std::string error;
  const std::time_t when = 1797285000;  // 2026-12-14 21:50 UTC
  for (int i = 0; i < 2; ++i) {
    zelvo::io::IoError io_error;
    auto bytes = own;
    bytes[bytes.size() / 2] = static_cast<uint8_t>(i);
    if (!zelvo::io::ReplaceFile(brn, bytes.data(), bytes.size(), &io_error) ||
        !store.Add(brn, "", "camera-before-firmware", 256, when + 86400 * i, &error)) {
      std::fprintf(stderr, "screenshots: backup folder: %s%s\n", io_error.Text().c_str(),
                   error.c_str());
      return false;
    }
  }
  const auto kept = store.List();
  const std::string second = store.PathOf(kept.back().file);
  const auto changed = zelvo::io::ReadWholeFile(second, zelvo::io::kNoSizeLimit, nullptr);
  if (!changed) return false;
  auto bytes = *changed;
  bytes[10] ^= 1;
  if (!zelvo::io::ReplaceFile(second, bytes.data(), bytes.size(), nullptr)) return false;
  ostrel::RestoreDialog restore(store);
  restore.show();
  restore.BackupTable->selectRow(0);
  return Save(restore, path);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshots OUT_DIR DEMO_DIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QDir().mkpath(out.path());
  bool ok = true;

  platform::QtDialogs dialogs;
  platform::QtShell shell;
  platform::QtClipboard clipboard;
  platform::SystemClock clock;
  {
    // The editor "runs" from the demo folder: its language switch and remembered choice stay
    // there, and the sample image fills the information boxes.
    const QString demo = QString::fromLocal8Bit(argv[2]);
    const OneFolder folders(demo);
    TForm1 form(EditorServices{&dialogs, &shell, &clipboard, &clock, &folders});
    form.FormCreate();
    form.show();
    form.OpenFirmwareFile(QDir(demo).filePath(QStringLiteral("sample.bin")));
    const QSize start = form.size();
    // Every tab at the start size in Russian, then in English; then on a 1024x600 screen (the
    // client area under a title bar) in both languages.
    struct Shot {
      const char* prefix;
      bool english;
      QSize size;
    } shots[] = {
        {"editor", false, start},
        {"editor_en", true, start},
        {"editor_1024x600", false, QSize(1024, 570)},
        {"editor_en_1024x600", true, QSize(1024, 570)},
    };
    for (const Shot& shot : shots) {
      if (shot.english == form.IsRussianMode()) form.LanguageButtonClick();
      form.resize(shot.size);
      for (int i = 0; i < form.PageControl1->count(); ++i) {
        form.PageControl1->setCurrentIndex(i);
        ok &= Save(
            form,
            out.filePath(
                QStringLiteral("%1_tab%2.png").arg(QString::fromLatin1(shot.prefix)).arg(i + 1)));
      }
    }
  }

  ostrel::ThreadTimerService timers;
  ostrel::SimulatorTransport transport(clock);
  transport.AddCamera();
  ostrel::ExecModalRunner modal;
  ostrel::FlasherEnvironment env = ostrel::MakeFlasherEnvironment(
      dialogs, clock, timers, transport, modal, argv[2], /*simulated=*/true);
  env.version = {5, 5, 2, 0};
  ostrel::FlasherDialog flasher(env);
  flasher.show();
  ok &= Save(flasher, out.filePath(QStringLiteral("flasher.png")));
  ok &= SaveRestoreDialog(out.filePath(QStringLiteral("flasher_restore.png")));
  return ok ? 0 : 1;
}
