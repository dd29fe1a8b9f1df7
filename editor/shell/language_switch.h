// Applying a language table to the window: each key names its control by objectName, so
// controls added to any tab are relabelled without changes here.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "editor/shell/language_table.h"

class TForm1;

namespace language {

inline constexpr char kLanguageFolder[] = "Language";
inline constexpr char kEnglishTableFile[] = "English.ini";
inline constexpr char kRussianTableFile[] = "Rusian.ini";
// The editor's remembered choices: [Window] Language = English | Russian.
inline constexpr char kSettingsFile[] = "Zelvo-BIN.ini";
inline constexpr char kSettingsSection[] = "Window";
inline constexpr char kLanguageKey[] = "Language";
inline constexpr char kEnglishValue[] = "English";
inline constexpr char kRussianValue[] = "Russian";

// The table carried inside the program under this file name, byte for byte (empty when unknown).
QByteArray EmbeddedTable(const char* file_name);

// Sets a value where the key says: a tab's caption, a group's title, a button's, check box's
// or label's caption, a text field's text, or one selector item (the chosen item stays).
// Empty when the window has no such control, no such item, or a control of another kind.
std::function<void(const QString&)> FindTarget(TForm1& form, const TableKey& key);

// Keys of `table` that reach no control of the window.
QStringList UnresolvedKeys(TForm1& form, const QByteArray& table);

}  // namespace language
