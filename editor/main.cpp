#include <QApplication>
#include <cstdio>

#include "common/qt/qt_services.h"
#include "editor/shell/startup.h"
#include "editor/shell/tform1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The application name only: a display name would be appended to every window title.
  QApplication::setApplicationName(QStringLiteral("Zelvo-BIN"));
  QApplication::setWindowIcon(startup::EditorIcon());

  const startup::EditorArguments args = startup::ParseEditorArguments(app.arguments());
  if (!args.error.isEmpty()) {
    std::fprintf(stderr, "Zelvo-BIN: %s\n%s", args.error.toLocal8Bit().constData(),
                 startup::UsageText().toLocal8Bit().constData());
    return 2;
  }
  if (args.help || args.version) {
    const QString text =
        args.help ? startup::UsageText() : QStringLiteral("Zelvo-BIN %1\n").arg(kEditorVersion);
    return std::fputs(text.toLocal8Bit().constData(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0
                                                                                               : 1;
  }

  platform::QtDialogs dialogs;
  platform::QtShell shell;
  platform::QtClipboard clipboard;
  platform::SystemClock clock;
  TForm1 form(EditorServices{&dialogs, &shell, &clipboard, &clock});
  dialogs.SetOwner(&form);
  form.FormCreate();
  // Qt's own dialogs speak the window's language, from the start and after every switch.
  startup::QtTranslations qt_texts;
  qt_texts.Use(form.IsRussianMode());
  form.LanguageChanged = [&] { qt_texts.Use(form.IsRussianMode()); };
  form.RestoreLanguage();
  startup::PlaceCentred(form);
  form.show();
  if (!args.firmware.isEmpty()) form.OpenFirmwareFile(args.firmware);
  return app.exec();
}
