// The real disk-tools launcher: on Linux a window of the editor that runs a command plan step by
// step with QProcess and shows the output as it comes; it stays open after the last step, as the
// command window did with its pause. On Windows cmd.exe through the shell.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QStringList>

#include "editor/disk_tools/disk_launcher.h"

namespace disk_tools {

// Absolute path of a system program looked up in the fixed system folders only (the user's PATH
// does not choose what runs as root), or "" when it is not installed.
QString ResolveSystemProgram(const QString& name,
                             const QStringList& folders = {
                                 QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});

class CommandOutputWindow : public QDialog {
 public:
  CommandOutputWindow(const CommandPlan& plan, QWidget* parent = nullptr);
  // Starts the first step; the rest follow as each one ends with exit code 0.
  void Start();
  bool finished() const { return finished_; }
  QPlainTextEdit* output() const { return output_; }

 protected:
  // A running check or format is never killed by closing its window: the window stays until
  // the command ends.
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool Busy() const;
  void RunStep(size_t index);
  void Append(const QString& text);
  // A line of the window in the plan's language.
  QString Say(const char* russian, const char* english) const;

  CommandPlan plan_;
  QPlainTextEdit* output_ = nullptr;
  QProcess* process_ = nullptr;
  bool finished_ = false;
};

class CommandWindowLauncher : public DiskLauncher {
 public:
  explicit CommandWindowLauncher(QWidget* owner) : owner_(owner) {}
  std::optional<std::vector<Drive>> ListDrives() override;
  void Run(const DiskCommand& command) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace disk_tools
