// The one form a path takes between the windows and the layers below them.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <string>

namespace platform {

// A path for the file layers: UTF-8 with the system's own separators, the form std::filesystem
// gives there. Qt spells every path with '/', and on Windows its 8-bit encoding of names is the
// ANSI code page, which cannot name most files outside ASCII.
inline std::string LocalPath(const QString& path) {
#ifdef _WIN32
  return QDir::toNativeSeparators(path).toStdString();
#else
  return QFile::encodeName(path).toStdString();
#endif
}

}  // namespace platform
