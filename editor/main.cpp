#include <QApplication>

#include "common/qt/qt_services.h"
#include "editor/shell/tform1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelvo-BIN"));
  QApplication::setApplicationDisplayName(QStringLiteral("Zelvo-BIN"));

  platform::QtDialogs dialogs;
  platform::QtShell shell;
  platform::QtClipboard clipboard;
  platform::SystemClock clock;
  TForm1 form(EditorServices{&dialogs, &shell, &clipboard, &clock});
  dialogs.SetOwner(&form);
  form.FormCreate();
  form.show();
  return app.exec();
}
