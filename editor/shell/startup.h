// What the editor does between QApplication and the message loop: the command line, the
// window's icon and its place on the screen.
#pragma once

#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTranslator>

class QWidget;

namespace startup {

// The command line of the editor: an optional firmware image to open.
struct EditorArguments {
  QString firmware;  // absolute path, "" when none was named
  bool help = false;
  bool version = false;
  QString error;  // an unknown option or a second file; the usage text follows it
};
// `arguments` as QCoreApplication::arguments() gives them (program name first, Qt's own
// options already taken out).
EditorArguments ParseEditorArguments(const QStringList& arguments);
QString UsageText();

// The program's icon, drawn here so that it needs no image file or plug-in.
QIcon EditorIcon();

// Where a window of `wanted` size goes on a screen whose free area is `available`: shrunk to
// fit the area when it is larger, and centred in it.
QRect CentredGeometry(const QSize& wanted, const QRect& available);
// Resizes and moves `window` so (CentredGeometry on the screen it will show on).
void PlaceCentred(QWidget& window);

// Qt's own texts (standard buttons, file pickers) in the editor's language: Qt's Russian
// translation in Russian mode, its built-in English otherwise.
class QtTranslations {
 public:
  ~QtTranslations();
  // False when Russian was asked for and Qt's translation is not installed (Qt then speaks
  // English).
  bool Use(bool russian);

 private:
  QTranslator translator_;
  bool installed_ = false;
};

}  // namespace startup
