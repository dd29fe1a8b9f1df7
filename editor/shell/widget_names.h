// Helpers of the window code: controls carry their member name as objectName, and the
// window's texts are written as UTF-8 literals.
#pragma once

#include <QString>
#include <string_view>

namespace widgets {

template <typename T>
T* Named(T* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

template <typename T>
T* Named(T* widget, const char* name) {
  return Named(widget, QString::fromUtf8(name));
}

template <typename T>
T* Named(T* widget, std::string_view name) {
  return Named(widget, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace widgets
