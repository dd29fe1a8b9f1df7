#include "common/qt/early_arguments.h"

#include <QString>
#include <algorithm>
#include <array>

namespace platform {
namespace {

// The options QGuiApplication and QApplication read from the command line, with or without a
// value of their own that follows.
constexpr std::array<const char*, 12> kWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array<const char*, 6> kFlags = {"reverse", "widgetcount", "nograb",
                                               "dograb",  "sync",        "testability"};

bool Among(const QString& name, const auto& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](const char* known) { return name == QLatin1String(known); });
}

}  // namespace

QStringList ArgumentsWithoutQtOptions(int argc, char** argv) {
  QStringList out;
  bool files_only = false;  // after "--" nothing is an option
  for (int i = 0; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (i == 0 || files_only || !arg.startsWith(QLatin1Char('-'))) {
      out << arg;
      continue;
    }
    if (arg == QLatin1String("--")) {
      files_only = true;
      out << arg;
      continue;
    }
    // Qt takes "--platform" as "-platform".
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool joined = equals >= 0;
    if (joined) name.truncate(equals);
    if (name == QLatin1String("qmljsdebugger") || Among(name, kFlags)) continue;
    if (Among(name, kWithValue)) {
      if (!joined) ++i;  // its value follows
      continue;
    }
    out << arg;
  }
  return out;
}

}  // namespace platform
