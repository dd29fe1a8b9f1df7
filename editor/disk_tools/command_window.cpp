/*
 * Runs a planned series of disk commands and lists the drives, in one way per platform. On Linux
 * the launcher opens a self-deleting CommandOutputWindow. Its Start prints the plan's notes, then
 * RunStep walks the steps in order through one shared QProcess, and each step's finished handler
 * starts the next step only after a zero exit code. Merged output goes to a read-only text view,
 * and closing is refused while a process runs. On Windows the launcher reads drive letters from
 * the logical drive mask and hands the parameters to cmd.exe, through the runas verb when the
 * command is elevated.
 */
#include "editor/disk_tools/command_window.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/disk_tools/linux_drives.h"

#ifdef _WIN32
#include <windows.h>
// <shellapi.h> needs <windows.h> first.
#include <shellapi.h>
#endif

namespace disk_tools {

// An empty name, or any name holding a slash, gives an empty result, so only bare names are looked
// up. The first folder with an executable regular file of that name wins, even if a later folder
// has one too.
QString ResolveSystemProgram(const QString& name, const QStringList& folders) {
  if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
  for (const QString& folder : folders) {
    QFileInfo candidate(folder + QLatin1Char('/') + name);
    if (candidate.isFile() && candidate.isExecutable()) return candidate.absoluteFilePath();
  }
  return {};
}

CommandOutputWindow::CommandOutputWindow(const CommandPlan& plan, QWidget* parent)
    : QDialog(parent), plan_(plan) {
  setObjectName(QStringLiteral("DiskCommandWindow"));
  setWindowTitle(QString::fromStdString(plan_.title));
  auto* layout = new QVBoxLayout(this);
  output_ = new QPlainTextEdit;
  output_->setObjectName(QStringLiteral("DiskCommandOutput"));
  output_->setReadOnly(true);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(output_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  layout->addWidget(buttons);
  resize(640, 400);
  process_ = new QProcess(this);
  // Merged channels bring stderr through readyReadStandardOutput as well, so the one handler below
  // shows both streams in the order they arrive.
  process_->setProcessChannelMode(QProcess::MergedChannels);
  connect(process_, &QProcess::readyReadStandardOutput, this,
          [this] { Append(QString::fromLocal8Bit(process_->readAllStandardOutput())); });
}

QString CommandOutputWindow::Say(const char* russian, const char* english) const {
  return QString::fromUtf8(plan_.english ? english : russian);
}

void CommandOutputWindow::Append(const QString& text) {
  // Moving to the end first keeps new text at the end even after the user clicks inside the view.
  // Moving again afterwards keeps the newest output in sight.
  output_->moveCursor(QTextCursor::End);
  output_->insertPlainText(text);
  output_->moveCursor(QTextCursor::End);
}

bool CommandOutputWindow::Busy() const { return process_->state() != QProcess::NotRunning; }

void CommandOutputWindow::closeEvent(QCloseEvent* event) {
  if (Busy()) {
    Append(Say("Дождитесь окончания команды.\n", "Wait until the command ends.\n"));
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Escape reaches reject rather than a close event, so it needs the same guard as closeEvent.
void CommandOutputWindow::reject() {
  if (Busy()) {
    Append(Say("Дождитесь окончания команды.\n", "Wait until the command ends.\n"));
    return;
  }
  QDialog::reject();
}

void CommandOutputWindow::Start() {
  for (const std::string& note : plan_.notes) Append(QString::fromStdString(note) + "\n");
  RunStep(0);
}

void CommandOutputWindow::RunStep(size_t index) {
  if (index >= plan_.steps.size()) {
    finished_ = true;
    Append(Say("\n--- Готово. Окно можно закрыть. ---\n",
               "\n--- Done. The window may be closed. ---\n"));
    return;
  }
  QStringList argv;
  for (const std::string& a : plan_.steps[index]) argv << QString::fromStdString(a);
  Append(QStringLiteral("> ") + argv.join(QLatin1Char(' ')) + "\n");
  // The programs run by absolute path from the system folders; under pkexec, the program it
  // runs as well.
  const int tool_index = (argv.size() > 1 && argv[0] == QLatin1String("pkexec")) ? 1 : 0;
  for (int i = 0; i <= tool_index; ++i) {
    const QString resolved = ResolveSystemProgram(argv[i]);
    // A program that is not found ends the whole plan before anything of this step starts.
    if (resolved.isEmpty()) {
      Append(Say("Программа не найдена: ", "Program not found: ") + argv[i] + "\n");
      finished_ = true;
      return;
    }
    argv[i] = resolved;
  }
  // argv keeps only the arguments. Under pkexec its first argument is the resolved tool path.
  const QString program = argv.takeFirst();
  // Handlers from the previous step are dropped first. Otherwise one finish would also run the
  // older lambdas with their stale index and start steps twice.
  disconnect(process_, &QProcess::finished, nullptr, nullptr);
  disconnect(process_, &QProcess::errorOccurred, nullptr, nullptr);
  connect(
      process_, &QProcess::finished, this, [this, index](int code, QProcess::ExitStatus status) {
        Append(Say("[код завершения %1]\n", "[exit code %1]\n").arg(code));
        // Only a normal exit with code 0 moves on. A crash or a nonzero code stops the chain, and
        // the later steps never run.
        if (status == QProcess::NormalExit && code == 0) {
          RunStep(index + 1);
        } else {
          finished_ = true;
          Append(
              Say("\n--- Команда завершилась с ошибкой. ---\n", "\n--- The command failed. ---\n"));
        }
      });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // Only a failed start is reported here. After a crash QProcess still emits finished, which
    // reports the failure.
    if (error != QProcess::FailedToStart) return;
    Append(Say("Не удалось запустить: ", "Could not start: ") + process_->errorString() + "\n");
    finished_ = true;
  });
  process_->start(program, argv);
}

#ifdef _WIN32

namespace {

// ShellExecuteEx with the verb "runas": the system asks for administrator consent. The
// parameters end at the drive (see ElevatedCut); the launch result is not checked.
void RunElevated(const std::wstring& program, const std::string& parameters) {
  const std::wstring cut = QString::fromStdString(ElevatedCut(parameters)).toStdWString();
  // A bare name such as cmd.exe has "." as its path, so no working folder is passed.
  const std::wstring folder =
      QFileInfo(QString::fromStdWString(program)).path() == QLatin1String(".")
          ? std::wstring()
          : QFileInfo(QString::fromStdWString(program)).path().toStdWString();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = cut.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  ShellExecuteExW(&info);
}

}  // namespace

std::optional<std::vector<Drive>> CommandWindowLauncher::ListDrives() {
  const DWORD mask = GetLogicalDrives();
  // A mask of 0 from GetLogicalDrives is a failure and is returned as nullopt, not as an empty
  // list. Bit 0 is A, so a mask of 0x5 gives A and C.
  if (mask == 0) return std::nullopt;
  std::vector<Drive> drives;
  for (int bit = 0; bit < 26; ++bit) {
    if (!(mask & (1u << bit))) continue;
    const wchar_t root[] = {wchar_t(L'A' + bit), L':', L'\\', 0};
    drives.push_back(Drive{std::string(1, char('A' + bit)), int(GetDriveTypeW(root)), "", ""});
  }
  return drives;
}

void CommandWindowLauncher::Run(const DiskCommand& command) {
  // Elevated commands go through runas with no owner window. The others open cmd.exe owned by the
  // editor's window when there is one.
  if (command.elevated) {
    RunElevated(L"cmd.exe", command.windows_parameters);
    return;
  }
  const std::wstring params = QString::fromStdString(command.windows_parameters).toStdWString();
  HWND owner = owner_ ? reinterpret_cast<HWND>(owner_->winId()) : nullptr;
  ShellExecuteW(owner, nullptr, L"cmd.exe", params.c_str(), nullptr, SW_SHOWNORMAL);
}

#else

std::optional<std::vector<Drive>> CommandWindowLauncher::ListDrives() { return ReadLinuxDrives(); }

void CommandWindowLauncher::Run(const DiskCommand& command) {
  auto* window = new CommandOutputWindow(command.plan, owner_);
  // The window frees itself once closed, and closing is only allowed after its process has ended.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  window->Start();
}

#endif

}  // namespace disk_tools
