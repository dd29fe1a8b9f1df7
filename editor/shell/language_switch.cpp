#include "editor/shell/language_switch.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/ini/ini_file.h"
#include "common/text/cp1251.h"
#include "editor/functions/camera_functions.h"
#include "editor/functions/firmware_info_text.h"
#include "editor/shell/ini_access.h"
#include "editor/shell/tform1.h"

// The tables live in a static library; this pulls its resource object into every program.
static void InitLanguageResources() { Q_INIT_RESOURCE(languages); }

namespace language {

QByteArray EmbeddedTable(const char* file_name) {
  QFile file(QStringLiteral(":/languages/") + QString::fromLatin1(file_name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

std::function<void(const QString&)> FindTarget(TForm1& form, const TableKey& key) {
  QWidget* control = form.findChild<QWidget*>(QString::fromStdString(key.control));
  if (!control) return {};
  if (auto* grid = qobject_cast<QTableWidget*>(control);
      grid && key.form == KeyForm::kSelectorItem) {
    // "Grid.Items[N]": the title of column N.
    if (key.item < 0 || key.item >= grid->columnCount() || !grid->horizontalHeaderItem(key.item)) {
      return {};
    }
    return
        [grid, item = key.item](const QString& v) { grid->horizontalHeaderItem(item)->setText(v); };
  }
  if (key.form != KeyForm::kControl) {
    auto* selector = qobject_cast<QComboBox*>(control);
    if (!selector || key.item < 0 || key.item >= selector->count()) return {};
    // setItemText leaves the chosen index alone, also for the chosen item itself.
    return [selector, item = key.item](const QString& v) { selector->setItemText(item, v); };
  }
  if (const int tab = form.PageControl1->indexOf(control); tab >= 0) {
    return [pages = form.PageControl1, tab](const QString& v) { pages->setTabText(tab, v); };
  }
  if (auto* group = qobject_cast<QGroupBox*>(control)) {
    return [group](const QString& v) { group->setTitle(v); };
  }
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    return [button](const QString& v) { button->setText(v); };
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    return [label](const QString& v) { label->setText(v); };
  }
  if (auto* field = qobject_cast<QLineEdit*>(control)) {
    return [field](const QString& v) { field->setText(v); };
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
    return [memo](const QString& v) { memo->setPlainText(v); };
  }
  if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    return [rich](const QString& v) { rich->setPlainText(v); };
  }
  return {};
}

QStringList UnresolvedKeys(TForm1& form, const QByteArray& table) {
  QStringList missing;
  for (const auto& entry : ListEntries(std::string_view(table.constData(), table.size()))) {
    auto key = ParseTableKey(entry.key);
    if (!key || !FindTarget(form, *key)) missing << QString::fromStdString(entry.key);
  }
  return missing;
}

}  // namespace language

namespace {

bool NextIsSearchTypeItem(const std::vector<language::TableEntry>& entries, size_t i) {
  if (i + 1 >= entries.size()) return false;
  auto next = language::ParseTableKey(entries[i + 1].key);
  return next && next->form == language::KeyForm::kSearchTypeItem;
}

}  // namespace

void TForm1::BuildLanguageSwitch() {
  InitLanguageResources();
  connect(LanguageButton, &QPushButton::clicked, this, [this] { LanguageButtonClick(); });
}

void TForm1::LanguageButtonClick() {
  using namespace language;
  QDir::setCurrent(FilesDir());

  const bool to_english = IsRussianMode();
  const char* file_name = to_english ? kEnglishTableFile : kRussianTableFile;
  const QByteArray table = EmbeddedTable(file_name);
  const std::string_view table_bytes(table.constData(), table.size());

  std::error_code ec;
  const bool created_folder = std::filesystem::create_directory(kLanguageFolder, ec);
  const std::string path = IniFilePath(kLanguageFolder, file_name);
  std::string reason;
  QString failure;
  if (ec) {
    failure = Tr(QString::fromUtf8("Не удалось создать папку "),
                 QStringLiteral("Cannot create the folder ")) +
              QDir::toNativeSeparators(
                  QDir::current().absoluteFilePath(QString::fromLatin1(kLanguageFolder))) +
              QStringLiteral(": ") + QString::fromStdString(ec.message());
  } else if (!ini::WriteFileAtomically(path, table_bytes, &reason)) {
    failure =
        Tr(QString::fromUtf8("Не удалось записать файл "),
           QStringLiteral("Cannot write the file ")) +
        QDir::toNativeSeparators(QDir::current().absoluteFilePath(QString::fromStdString(path))) +
        QStringLiteral(": ") + QString::fromStdString(reason);
  }
  if (!failure.isEmpty()) {
    // Nothing is relabelled, so the caption stays too: messages and controls keep one language.
    if (created_folder) QDir::current().rmdir(QString::fromLatin1(kLanguageFolder));
    ShowError(failure);
    return;
  }

  // The caption names the language the next click switches to; every message reads it.
  LanguageButton->setText(to_english ? QString::fromUtf8("Русский") : QStringLiteral("English"));

  // The Russian views lie over their English twins; hiding them reveals the English ones.
  for (const char* name :
       {"HelpRusRichEdit", "AboutDarRusMemo", "AboutDonatRusMemo", "ValueListEditor1"}) {
    if (auto* view = findChild<QWidget*>(QString::fromLatin1(name))) view->setVisible(!to_english);
  }

  const auto entries = ListEntries(table_bytes);
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string value =
        ReadIniString(kLanguageFolder, file_name, entry.section, entry.key, "");
    auto key = ParseTableKey(entry.key);
    if (!key) continue;
    // A control that this build does not have is left out.
    if (auto target = FindTarget(*this, *key)) {
      target(QString::fromStdString(text::Cp1251ToUtf8(value)));
    }
    // After the search type's items, the search type goes back to the hexadecimal search.
    if (key->form == KeyForm::kSearchTypeItem && !NextIsSearchTypeItem(entries, i)) {
      if (auto* search_type = findChild<QComboBox*>(QString::fromLatin1(kSearchTypeSelector))) {
        search_type->setCurrentIndex(0);
      }
    }
  }

  FilesLabel->setText(FilesDescription());
  LicenseLabel->setText(LicenseText());

  QFile::remove(QString::fromStdString(path));
  QDir::current().rmdir(QString::fromLatin1(kLanguageFolder));  // stays when it holds other files

  // Texts the window makes itself rather than takes from a table.
  ShowCaption();
  ShowHintInLanguage();
  ShowDriveList();
  ShowConfigTxtTexts();
  // The size box's units ("КБ", "байт" / "KB", "bytes") follow the language.
  if (!Edit8->text().isEmpty() && !InfoFWEditSize->text().isEmpty()) InfoFWButtonSizeClick();
  // So do the information boxes' texts that come from the window's tables ("marker not
  // found", setting names); what was read from the image stays as it is.
  std::vector<QLineEdit*> boxes{InfoFWEditSensor, InfoFWEditVersion};
  for (const camera_functions::FunctionLayout& layout : camera_functions::AllLayouts()) {
    if (auto* box = findChild<QLineEdit*>(QString::fromLatin1(layout.info_box))) {
      boxes.push_back(box);
    }
  }
  for (QLineEdit* box : boxes) {
    if (auto other = firmware_info::InOtherLanguage(box->text().toStdString(), !to_english)) {
      box->setText(QString::fromStdString(*other));
    }
  }
  if (LanguageChanged) LanguageChanged();
  if (!remember_language_) return;

  std::string save_error;
  const QString settings = SettingsFile();
  QDir().mkpath(QFileInfo(settings).path());  // the per-user folder may not exist yet
  if (!ini::WriteProfileString(settings.toStdString(), kSettingsSection, kLanguageKey,
                               to_english ? kEnglishValue : kRussianValue, &save_error)) {
    ShowError(Tr(QString::fromUtf8("Выбор языка не сохранен: "),
                 QStringLiteral("The language choice was not saved: ")) +
              QString::fromStdString(save_error));
  }
}

QString TForm1::SettingsFile() const {
  return QDir(services_.folders->SettingsDir())
      .filePath(QString::fromLatin1(language::kSettingsFile));
}

void TForm1::RestoreLanguage() {
  // The language the desktop shows its menus in (LANGUAGE, LC_MESSAGES, LANG on Linux).
  const QStringList desktop = QLocale::system().uiLanguages();
  RestoreLanguage(!desktop.isEmpty() && QLocale(desktop.first()).language() == QLocale::Russian);
}

void TForm1::RestoreLanguage(bool russian_desktop) {
  using namespace language;
  const std::string choice =
      ini::GetProfileString(SettingsFile().toStdString(), kSettingsSection, kLanguageKey, "");
  const bool remembered = choice == kEnglishValue || choice == kRussianValue;
  const bool english = remembered ? choice == kEnglishValue : !russian_desktop;
  if (!english || !IsRussianMode()) return;
  remember_language_ = remembered;
  LanguageButtonClick();
  remember_language_ = true;
}
