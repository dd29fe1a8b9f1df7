/*
 * Implements the dialog, shell and clipboard services with Qt widgets and desktop calls. Dialog
 * and clipboard calls go through OnGuiThread, which runs the lambda directly on the application's
 * thread or when no application exists, and otherwise queues it to the application object and
 * blocks the caller until it has run. Dialogs are parented to the owner widget, which may be null.
 * Picked paths are returned in LocalPath form, and a cancelled picker yields nullopt. Shell calls
 * go straight to Qt with no thread switch.
 */
#include "common/qt/qt_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include "common/qt/local_path.h"

namespace platform {
namespace {

// Runs `fn` on the application's thread and returns its result.
template <typename Fn>
auto OnGuiThread(Fn fn) -> decltype(fn()) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application there is no event loop to post to, so fn runs on the caller's thread;
  // on the application's own thread a blocking queued call would wait on itself forever.
  if (!app || QThread::currentThread() == app->thread()) return fn();
  // The result type must be default-constructible; the queued lambda fills it by reference, which
  // works because the caller waits until the lambda has run.
  decltype(fn()) result{};
  QMetaObject::invokeMethod(
      app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
  return result;
}

// The std::string is read as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

Answer QtDialogs::MessageBox(const std::string& title, const std::string& text, Icon icon,
                             Buttons buttons) {
  return OnGuiThread([&] {
    QMessageBox box(owner_);
    box.setWindowTitle(Q(title));
    box.setText(Q(text));
    switch (icon) {
      case Icon::kInformation:
        box.setIcon(QMessageBox::Information);
        break;
      case Icon::kWarning:
        box.setIcon(QMessageBox::Warning);
        break;
      case Icon::kError:
        box.setIcon(QMessageBox::Critical);
        break;
      case Icon::kQuestion:
        box.setIcon(QMessageBox::Question);
        break;
      case Icon::kNone:
        break;
    }
    switch (buttons) {
      case Buttons::kOk:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case Buttons::kOkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
      case Buttons::kYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
      case Buttons::kYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
      // The same two buttons as kYesNo, but No is both the default and the Escape answer, so Enter
      // or Escape declines.
      case Buttons::kNoYes:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Ok:
        return Answer::kOk;
      case QMessageBox::Yes:
        return Answer::kYes;
      case QMessageBox::No:
        return Answer::kNo;
      // Cancel, closing the box, or any other result counts as kCancel.
      default:
        return Answer::kCancel;
    }
  });
}

std::optional<std::string> QtDialogs::OpenFile(const FileRequest& request) {
  return OnGuiThread([&]() -> std::optional<std::string> {
    QStringList filters;
    for (const auto& [description, patterns] : request.filters) {
      QString p = Q(patterns);
      // Patterns arrive separated by ';' and Qt's filter syntax wants spaces, so the description
      // "Images" with "*.bin;*.img" becomes "Images (*.bin *.img)"; the filters are then joined
      // with ";;".
      p.replace(';', ' ');
      filters << QStringLiteral("%1 (%2)").arg(Q(description), p);
    }
    QString start = Q(request.initial_dir);
    // An absolute initial_file replaces the start directory; a relative one is appended, so
    // "/data" and "a.bin" start the dialog at "/data/a.bin".
    if (!request.initial_file.empty()) {
      start = QFileInfo(Q(request.initial_file)).isAbsolute()
                  ? Q(request.initial_file)
                  : start + "/" + Q(request.initial_file);
    }
    QString chosen = QFileDialog::getOpenFileName(owner_, Q(request.title), start,
                                                  filters.join(QStringLiteral(";;")));
    // An empty name means the user cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    return LocalPath(chosen);
  });
}

std::optional<std::string> QtDialogs::BrowseFolder(const std::string& title,
                                                   const std::string& initial_dir) {
  return OnGuiThread([&]() -> std::optional<std::string> {
    QString chosen = QFileDialog::getExistingDirectory(owner_, Q(title), Q(initial_dir));
    if (chosen.isEmpty()) return std::nullopt;
    return LocalPath(chosen);
  });
}

bool QtShell::OpenUrl(const std::string& url_or_path) {
  QString s = Q(url_or_path);
  // With AssumeLocalFile, input that could be read either way is taken as a local file path rather
  // than a web address.
  QUrl url = QUrl::fromUserInput(s, QString(), QUrl::AssumeLocalFile);
  return QDesktopServices::openUrl(url);
}

bool QtShell::StartDetached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& working_dir) {
  QStringList list;
  for (const auto& a : args) list << Q(a);
  // Only whether the process started comes back; it is not tied to this program afterwards.
  return QProcess::startDetached(Q(program), list, Q(working_dir));
}

void QtClipboard::SetText(const std::string& utf8) {
  OnGuiThread([&] {
    QGuiApplication::clipboard()->setText(Q(utf8));
    // OnGuiThread needs a value to return, so the lambda returns a dummy 0.
    return 0;
  });
}

std::string QtClipboard::Text() const {
  // The clipboard text comes back as UTF-8.
  return OnGuiThread([] { return QGuiApplication::clipboard()->text().toStdString(); });
}

}  // namespace platform
