// The command line as a program reads it before any window exists: --help, --version and a
// wrong option are answered without a display (over ssh, on a text console).
#pragma once

#include <QStringList>

namespace platform {

// argv without Qt's own options (-platform NAME, -style=NAME, -reverse, ...), which
// QApplication takes for itself; argv[0] stays first.
QStringList ArgumentsWithoutQtOptions(int argc, char** argv);

}  // namespace platform
