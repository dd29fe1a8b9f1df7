// One flasher window per user: a second start (the editor's "Zelvo.exe" button pressed during a
// burn) asks the running window to come to the front and ends, instead of opening a second
// window on the same camera. The first start holds a lock file and watches a request file
// beside it; a later start finds the lock held and touches the request file.
#pragma once

#include <QFileSystemWatcher>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace ostrel {

// The files' common stem for the current user, in the temporary folder.
QString SingleInstanceStem();

class SingleInstance : public QObject {
 public:
  explicit SingleInstance(const QString& stem);

  // True when no other start holds the lock: this one is the running window from now on and
  // calls `on_request` whenever a later start asks for it.
  bool Claim(std::function<void()> on_request);
  // From a later start: asks the running window to come to the front. False when the request
  // could not be made.
  bool AskRunningToShow();

 private:
  void Requested();

  QString stem_;
  QLockFile lock_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
  std::function<void()> on_request_;
};

// Brings `window` to the front: shown, not minimised, raised and active.
void BringToFront(QWidget* window);

}  // namespace ostrel
