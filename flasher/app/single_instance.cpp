#include "flasher/app/single_instance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QWidget>

namespace ostrel {
namespace {

QString RequestPath(const QString& stem) { return stem + QStringLiteral(".show"); }

}  // namespace

QString SingleInstanceStem() {
  // Per user: the home folder tells users apart on every system; hashed into a plain name.
  const QByteArray user =
      QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha256).toHex();
  return QDir(QDir::tempPath()).filePath(QStringLiteral("ostrel-window-") + user.left(16));
}

SingleInstance::SingleInstance(const QString& stem)
    : stem_(stem), lock_(stem + QStringLiteral(".lock")) {
  // Only the lock of a flasher that died is taken over, never one that is merely old: a window
  // may run for hours.
  lock_.setStaleLockTime(0);
}

bool SingleInstance::Claim(std::function<void()> on_request) {
  if (!lock_.tryLock(0)) return false;
  on_request_ = std::move(on_request);
  QFile request(RequestPath(stem_));
  if (!request.open(QIODevice::WriteOnly | QIODevice::Truncate)) return true;  // works, alone
  request.close();
  watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{request.fileName()});
  connect(watcher_.get(), &QFileSystemWatcher::fileChanged, this, [this] { Requested(); });
  return true;
}

bool SingleInstance::AskRunningToShow() {
  QFile request(RequestPath(stem_));
  if (!request.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + '\n';
  return request.write(line) == line.size() && request.flush();
}

void SingleInstance::Requested() {
  // Some systems drop the watch when the file is replaced: watch it again.
  if (!watcher_->files().contains(RequestPath(stem_))) watcher_->addPath(RequestPath(stem_));
  if (on_request_) on_request_();
}

void BringToFront(QWidget* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace ostrel
