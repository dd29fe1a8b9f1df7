// The application of the window tests: Qt's offscreen platform, which shows nothing.
#pragma once

#include <QApplication>

namespace testing_support {

// Made once per test program; `argc` and `argv` must outlive it.
QApplication* NewOffscreenApp(int& argc, char** argv);

}  // namespace testing_support
