/*
 * Reads the editor's command line, draws its icon, places its window on the screen and switches
 * Qt's own translation. Each piece stands alone: ParseEditorArguments returns a plain struct for
 * the caller to act on, and CentredGeometry is pure geometry that PlaceCentred applies to the
 * window's current screen. QtTranslations keeps one QTranslator installed across calls to Use, so
 * switching language replaces it instead of stacking a second one.
 */
#include "editor/shell/startup.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace startup {

EditorArguments ParseEditorArguments(const QStringList& arguments) {
  QCommandLineParser parser;
  // A single dash with a word, as in "-help", reads as the long option, not as a cluster of
  // one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the version."));
  parser.addOption(help);
  parser.addOption(version);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Firmware image to open."));
  EditorArguments out;
  // Only parse is called, not process, so neither help nor an unknown option ends the program
  // here; the caller decides from the returned fields.
  if (!parser.parse(arguments)) {
    out.error = parser.errorText();
    return out;
  }
  out.help = parser.isSet(help);
  out.version = parser.isSet(version);
  const QStringList files = parser.positionalArguments();
  // With two or more files, out.firmware stays empty and out.error carries all of their names.
  if (files.size() > 1) {
    out.error = QStringLiteral("Only one file can be opened: ") + files.join(QLatin1Char(' '));
    return out;
  }
  // An empty argument counts as no file, so firmware stays "".
  if (!files.isEmpty() && !files[0].isEmpty()) {
    // Relative to the folder the editor was started in, before any dialog changes it.
    out.firmware =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(files[0]).absoluteFilePath()));
  }
  return out;
}

QString UsageText() {
  return QStringLiteral(
      "Usage: Zelvo-BIN [FILE]\n"
      "Opens the firmware editor, with FILE (a firmware image, *.bin or *.brn) chosen.\n"
      "  -h, --help     show this help\n"
      "  -v, --version  show the version\n");
}

QIcon EditorIcon() {
  QIcon icon;
  // One pixmap per size lets QIcon pick an exact size for the title bar, the task bar and the
  // desktop.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate is a fraction of s, so each size draws the same picture scaled.
    const qreal s = size;
    // A rounded chip in the About page's blue, with a lens ring and a row of pins.
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(0x3a, 0x78, 0xb0));
    fill.setColorAt(1, QColor(0x2b, 0x5d, 0x8a));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.16, s * 0.16);
    p.setBrush(QColor(0xd9, 0xe4, 0xee));
    p.drawEllipse(QPointF(s * 0.5, s * 0.44), s * 0.25, s * 0.25);
    p.setBrush(QColor(0x1d, 0x3f, 0x5e));
    p.drawEllipse(QPointF(s * 0.5, s * 0.44), s * 0.13, s * 0.13);
    p.setBrush(QColor(0xd9, 0xe4, 0xee));
    for (int i = 0; i < 4; ++i) {
      p.drawRect(QRectF(s * (0.2 + i * 0.17), s * 0.78, s * 0.09, s * 0.08));
    }
    // The painter must be finished before the pixmap is copied into the icon.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QRect CentredGeometry(const QSize& wanted, const QRect& available) {
  // boundedTo shrinks width and height separately. For example, 900x700 wanted in (0,30,1024,570)
  // becomes 900x570; the area's centre is (511,314), so the rectangle lands at left 62 and top 30.
  const QSize size = wanted.boundedTo(available.size());
  QRect rect(QPoint(0, 0), size);
  rect.moveCenter(available.center());
  return rect;
}

void PlaceCentred(QWidget& window) {
  QScreen* screen = window.screen();
  // A window not yet shown may report no screen, so the primary screen stands in; with none at
  // all, the window is left as it is.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect place = CentredGeometry(window.size(), area);
  window.resize(place.size());
  window.move(place.topLeft());
}

QtTranslations::~QtTranslations() {
  if (installed_) QCoreApplication::removeTranslator(&translator_);
}

bool QtTranslations::Use(bool russian) {
  // Removing before reloading keeps at most one translator installed, and installed_ is false
  // until a new load succeeds.
  if (installed_) QCoreApplication::removeTranslator(&translator_);
  installed_ = false;
  // English needs no file: with nothing installed, Qt uses its built-in texts.
  if (!russian) return true;
  // Debian's qt6-translations-l10n puts qtbase_ru.qm where QLibraryInfo says. On Windows it
  // travels beside the program, in translations\ (where QLibraryInfo names no folder of ours).
  QStringList folders;
#ifdef _WIN32
  folders << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#endif
  folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  for (const QString& folder : folders) {
    // The first folder that holds a Russian qtbase translation wins; on Windows the folder beside
    // the program is searched before Qt's own.
    if (translator_.load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         folder)) {
      // The result reports whether installation succeeded, and it also decides whether the
      // destructor will remove the translator.
      installed_ = QCoreApplication::installTranslator(&translator_);
      return installed_;
    }
  }
  return false;
}

}  // namespace startup
