/*
 * Starts the firmware editor. Command-line errors, help and version are answered on the console
 * before any Qt application exists. After that, the application, the services the main window uses
 * and the window itself are built, its language is applied, and a firmware named on the command
 * line is opened. Exit status is 2 for bad arguments and 0 or 1 for printed help or version,
 * depending on whether the output succeeded; otherwise it is the event loop's result.
 */
#include <QApplication>
#include <cstdio>
#include <string>

#include "common/io/checked_io.h"
#include "common/paths/file_locations.h"
#include "common/qt/early_arguments.h"
#include "common/qt/qt_services.h"
#include "common/qt/scripted_start.h"
#include "editor/shell/startup.h"
#include "editor/shell/tform1.h"
#include "zelvo_version.h"

namespace {

// The files the editor keeps: its settings, Config.txt of the camera, the language tables while
// they switch.
const zelvo::locations::Program kEditorFiles{"zelvo-bin", "",
                                             zelvo::locations::CurrentFolder::kIgnored};

// Appends to the usage text where settings and Config.txt are kept, ending with the locations
// chosen for this run.
QString FilesHelp(const zelvo::locations::Choice& files) {
  return QStringLiteral(
             "\n"
             "Where files live: a copy that may write its own folder keeps its settings,\n"
             "Config/Config.txt and the language tables beside it. An installed copy, or one "
             "whose\n"
             "folder is read-only, keeps them in $XDG_CONFIG_HOME/zelvo-bin "
             "(~/.config/zelvo-bin),\n"
             "where Config/Config.txt is made from the installed defaults at the first start.\n") +
         QString::fromStdString(zelvo::locations::Describe(files)) + QLatin1Char('\n');
}

}  // namespace

int main(int argc, char** argv) {
  // A write past `ulimit -f` fails with its reason like any failed write.
  zelvo::io::IgnoreFileSizeSignal();
  // Chosen before argument parsing, so the help text can name the folders actually in use.
  const zelvo::locations::Choice files =
      zelvo::locations::Choose(kEditorFiles, zelvo::locations::ReadFacts());
  // Answered before any window exists, so that they need no display.
  const startup::EditorArguments early =
      startup::ParseEditorArguments(platform::ArgumentsWithoutQtOptions(argc, argv));
  if (!early.error.isEmpty()) {
    std::fprintf(stderr, "Zelvo-BIN: %s\n%s", early.error.toLocal8Bit().constData(),
                 startup::UsageText().toLocal8Bit().constData());
    return 2;
  }
  if (early.help || early.version) {
    const QString text =
        early.help ? startup::UsageText() + FilesHelp(files)
                   : QStringLiteral("Zelvo-BIN %1\n%2\n")
                         .arg(QLatin1String(kEditorVersion), QLatin1String(zelvo::kReleaseLine));
    // Status 1 when the text cannot be written or flushed to stdout.
    return std::fputs(text.toLocal8Bit().constData(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0
                                                                                               : 1;
  }

  QApplication app(argc, argv);
  // The application name only: a display name would be appended to every window title.
  QApplication::setApplicationName(QStringLiteral("Zelvo-BIN"));
  QApplication::setWindowIcon(startup::EditorIcon());
  // Parsed again from the application's own argument list; errors were already rejected by the
  // early parse, and this parse supplies the firmware path opened below.
  const startup::EditorArguments args = startup::ParseEditorArguments(app.arguments());

  std::string files_error;
  // A failure here does not stop the start; its message waits until the window is shown.
  const bool files_ready =
      zelvo::locations::PrepareUserFolder(files, {"Config/Config.txt"}, &files_error);
  const ProgramFolders folders(files);

  const auto clicks = platform::ScriptedClicks();
  platform::QtDialogs shown_dialogs;
  platform::PrintedDialogs printed_dialogs;
  // With scripted clicks, dialogs are printed instead of shown, so the run needs nobody to answer
  // them.
  platform::Dialogs* dialogs = clicks ? static_cast<platform::Dialogs*>(&printed_dialogs)
                                      : static_cast<platform::Dialogs*>(&shown_dialogs);
  platform::QtShell shell;
  platform::QtClipboard clipboard;
  platform::SystemClock clock;
  TForm1 form(EditorServices{dialogs, &shell, &clipboard, &clock, &folders});
  // The shown dialogs need the window as their owner, so it is set once the form exists.
  shown_dialogs.SetOwner(&form);
  form.FormCreate();
  // Qt's own dialogs speak the window's language, from the start and after every switch.
  startup::QtTranslations qt_texts;
  qt_texts.Use(form.IsRussianMode());
  // Captures qt_texts and form by reference; both live until app.exec returns, so every later
  // language switch reaches Qt's texts.
  form.LanguageChanged = [&] { qt_texts.Use(form.IsRussianMode()); };
  form.RestoreLanguage();
  startup::PlaceCentred(form);
  form.show();
  if (!files_ready) form.ShowError(QString::fromStdString(files_error));
  if (!args.firmware.isEmpty()) form.OpenFirmwareFile(args.firmware);
  if (clicks) {
    // The script's end code leaves the event loop through QApplication::exit, and app.exec then
    // returns it as the exit status.
    platform::RunScriptedClicks(&form, *clicks, printed_dialogs,
                                [](int code) { QApplication::exit(code); });
  }
  return app.exec();
}
