#include "testing/offscreen_app.h"

#include <QFont>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#endif

namespace testing_support {

QApplication* NewOffscreenApp(int& argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef _WIN32
  // On Windows the offscreen platform reads fonts only from QT_QPA_FONTDIR and knows no system
  // font: without both, every caption is measured in Qt's box font, far wider than any real one.
  // The windows platform would use the system's fonts folder and its message font.
  if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
    wchar_t folder[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      qputenv("QT_QPA_FONTDIR",
              (QString::fromWCharArray(folder, static_cast<int>(n)) + QStringLiteral("\\Fonts"))
                  .toLocal8Bit());
    }
  }
#endif
  auto* app = new QApplication(argc, argv);
#ifdef _WIN32
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    QFont font(QString::fromWCharArray(metrics.lfMessageFont.lfFaceName));
    font.setPointSizeF(std::abs(metrics.lfMessageFont.lfHeight) * 72.0 / (dpi > 0 ? dpi : 96));
    QApplication::setFont(font);
  }
#endif
  return app;
}

}  // namespace testing_support
