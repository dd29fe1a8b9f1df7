/*
 * Drives the editor window through its language button and checks what controls, message boxes,
 * the status bar, open dialogs and the settings file show afterwards. ShownText reads the control
 * a table key names without calling the code under test, so ExpectTableShown can compare every
 * repository table entry, converted from Windows-1251, with what the window displays.
 * LanguageSwitchTest points the program folder at a temporary directory. Its destructor puts back
 * the working directory and the owner's rights, so tests that make the folder read-only or put
 * files where the Language folder belongs do not affect later tests. UnwritableTableTest adds a
 * before-and-after snapshot and a check for exactly one error box, for switches that must change
 * nothing. The later groups cover the remembered choice, the desktop's language on first start,
 * Qt's own button texts, the open dialog's filters and status bar hints.
 */
#include "editor/shell/language_switch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextEdit>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>

#include "common/ini/ini_file.h"
#include "common/text/cp1251.h"
#include "editor/functions/firmware_info_text.h"
#include "editor/shell/language_table.h"
#include "editor/shell/startup.h"
#include "editor/shell/tform1.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "testing/visible_texts.h"

namespace {

namespace fs = std::filesystem;
using testing_support::EditorFixture;

// Shorthand for expected texts written as UTF-8 literals, many of them Cyrillic.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Reads the table from the source tree at LANGUAGE_TABLE_DIR. A missing file gives an empty
// string, which yields no entries, so ExpectTableShown then fails only on the kMustShow samples.
std::string RepositoryTable(const char* file) {
  return ini::ReadWholeFile(std::string(LANGUAGE_TABLE_DIR "/") + file).value_or("");
}

// The text a key's control shows now, read without the code under test; nullopt when the
// window has no such control or item.
std::optional<QString> ShownText(TForm1& form, const std::string& raw_key) {
  // A key of none of the three forms names no control, the same as a control the window lacks.
  auto key = language::ParseTableKey(raw_key);
  if (!key) return std::nullopt;
  QWidget* w = form.findChild<QWidget*>(QString::fromStdString(key->control));
  if (!w) return std::nullopt;
  // Both item forms read a combo box item. An index at or past count() gives nullopt instead of an
  // out-of-range read, e.g. item 5 of a four-item box.
  if (key->form != language::KeyForm::kControl) {
    auto* box = qobject_cast<QComboBox*>(w);
    if (!box || key->item >= box->count()) return std::nullopt;
    return box->itemText(key->item);
  }
  // The tab check comes before the kind checks because a tab page is a plain widget whose caption
  // lives in the tab bar. indexOf returns -1 for widgets that are not pages.
  if (int tab = form.PageControl1->indexOf(w); tab >= 0) return form.PageControl1->tabText(tab);
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  // QAbstractButton covers push buttons and check boxes alike, so one branch serves both.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  // Any other kind, such as a rich text view, counts as unreadable, and ExpectTableShown skips its
  // key.
  return std::nullopt;
}

// A sample of keys from every section that must reach their controls.
const char* const kMustShow[] = {
    "GroupBox2",           "Label1",         "ComboBox1-0",     "ComboBox1-1",
    "ComboBox1-2",         "Button12",       "Label24",         "TabSheet1",
    "TabSheet2",           "TabSheet3",      "TabSheet4",       "SiteLabel",
    "ForumLabel",          "AboutInfoLabel", "AboutExitButton", "UdfExitButton",
    "GroupBox20",          "TimeCheckBox",   "UdfCopyByteEdit", "CurrMode_BATComboBox.Items[2]",
    "ConfigTxtExitButton",
};

class LanguageSwitchTest : public EditorFixture {
 protected:
  // The working directory is saved before anything can change it. SetProgramDir makes the
  // temporary folder the program's folder, so the Language folder and the settings file are
  // created there.
  LanguageSwitchTest() : saved_cwd_(QDir::currentPath()) { folders().SetProgramDir(Dir()); }
  ~LanguageSwitchTest() override {
    QDir::setCurrent(saved_cwd_);
    // Adds the owner's rights back after ReadOnlyProgramFolder removed the write bit, so the
    // temporary folder can still be deleted.
    fs::permissions(program_.path(), fs::perms::owner_all, fs::perm_options::add);
  }

  QString Dir() const { return QString::fromStdString(program_.path().string()); }
  // The same folder name as language::kLanguageFolder.
  fs::path LanguageFolder() const { return program_.path() / "Language"; }

  // Every entry of a table is shown by its control; returns the keys that were checked.
  std::set<std::string> ExpectTableShown(const char* file) {
    // Keys whose control ShownText cannot read are skipped rather than failed. The kMustShow check
    // below keeps those skips from hiding whole sections.
    std::set<std::string> checked;
    for (const auto& e : language::ListEntries(RepositoryTable(file))) {
      auto shown = ShownText(form(), e.key);
      if (!shown) continue;
      // Table values are Windows-1251 bytes. They are converted to UTF-8 so they can be compared
      // with the QString the control shows.
      EXPECT_EQ(*shown, QString::fromStdString(text::Cp1251ToUtf8(e.value)))
          << file << " " << e.key;
      checked.insert(e.key);
    }
    for (const char* key : kMustShow) EXPECT_TRUE(checked.count(key)) << key;
    return checked;
  }

  // In either mode the English help and about views stay visible. Only the Russian ones are hidden
  // in English mode and shown again in Russian mode.
  void ExpectRussianViews(bool shown) {
    for (const char* name :
         {"HelpRusRichEdit", "AboutDarRusMemo", "AboutDonatRusMemo", "ValueListEditor1"}) {
      EXPECT_EQ(Find<QWidget>(name)->isHidden(), !shown) << name;
    }
    for (const char* name :
         {"HelpEngRichEdit", "AboutDarEngMemo", "AboutDonatEngMemo", "ValueListEditor2"}) {
      EXPECT_FALSE(Find<QWidget>(name)->isHidden()) << name;
    }
  }

  testing_support::TempDir program_;
  QString saved_cwd_;
};

// Both selectors are set to index 2 first. After the switch the search-type selector ComboBox1 is
// back at 0, while the battery selector keeps index 2 and shows the relabelled text. The button
// always names the language it switches to, and Tr returns its second argument in English mode.
TEST_F(LanguageSwitchTest, StartSwitchAndBackShowEachTableAndResetTheSearchType) {
  auto* search_type = Find<QComboBox>("ComboBox1");
  auto* battery = Find<QComboBox>("CurrMode_BATComboBox");
  search_type->setCurrentIndex(2);
  battery->setCurrentIndex(2);
  const QString start_label1 = Find<QLabel>("Label1")->text();
  EXPECT_EQ(form().LanguageButton->text(), U("English"));

  Click("LanguageButton");
  EXPECT_EQ(form().LanguageButton->text(), U("Русский"));
  EXPECT_EQ(form().Tr(U("ру"), U("en")), U("en"));
  ExpectTableShown("English.ini");
  EXPECT_EQ(search_type->currentIndex(), 0);
  EXPECT_EQ(battery->currentIndex(), 2);
  EXPECT_EQ(battery->currentText(), U("2=Loop. Video"));
  ExpectRussianViews(false);
  // No Language folder is left behind after a switch when none existed before.
  EXPECT_FALSE(fs::exists(LanguageFolder()));

  // Index 1 is chosen before switching back, so the reset to 0 is shown in the other direction
  // too.
  search_type->setCurrentIndex(1);
  Click("LanguageButton");
  EXPECT_EQ(form().LanguageButton->text(), U("English"));
  EXPECT_EQ(form().Tr(U("ру"), U("en")), U("ру"));
  ExpectTableShown("Rusian.ini");
  // Label1 is back to its start-up text, so the Russian table holds the captions the window starts
  // with.
  EXPECT_EQ(Find<QLabel>("Label1")->text(), start_label1);
  EXPECT_EQ(search_type->currentIndex(), 0);
  EXPECT_EQ(battery->currentIndex(), 2);
  EXPECT_EQ(battery->currentText(), U("2=Видео Цикл"));
  ExpectRussianViews(true);
  EXPECT_FALSE(fs::exists(LanguageFolder()));

  // Controls without an entry keep their start-up texts in both modes.
  EXPECT_EQ(form().Button5->text(), U("Zelvo.exe"));
  // Button5 and the fifth tab have no table entry, so neither switch touches them.
  EXPECT_EQ(form().PageControl1->tabText(4), U("Config.txt(ZUD Zelvo)"));
}

// Relabelling a Config.txt selector keeps its chosen index, and saving writes that index. The line
// written for StampMode therefore carries 2, whatever text the item now shows.
TEST_F(LanguageSwitchTest, RelabelledConfigSelectorStillSavesItsIndex) {
  auto* stamp = Find<QComboBox>("StampModeComboBox");
  stamp->setCurrentIndex(2);
  form().LanguageButtonClick();
  EXPECT_EQ(stamp->currentIndex(), 2);
  EXPECT_EQ(stamp->currentText(), U("2=Date&Time"));
  form().ConfigTxtSaveButtonClick();
  const std::string saved =
      testing_support::ReadFileBytes((program_.path() / "Config" / "Config.txt").string());
  EXPECT_NE(saved.find("SET StampMode= 2 ;\r\n"), std::string::npos) << saved;
}

// One message of each tab that has two-language messages follows the switched mode.
TEST_F(LanguageSwitchTest, MessagesOfEveryTabFollowTheMode) {
  auto* udf_memo = Find<QPlainTextEdit>("UdfMemo");
  // The rounds follow the order of the modes. The first click leaves the Russian start for
  // English, and the second returns to Russian.
  struct Round {
    QString select_file;
    QString config_missing;
  } rounds[] = {{U("Select the file"), U("not found")}, {U("Выберите файл"), U("не найден")}};
  for (const auto& round : rounds) {
    form().LanguageButtonClick();
    // Clears the recorded dialogs, so the checks below see only this round's messages.
    dialogs().Clear();
    form().InfoFWButtonUpdateClick();  // the first tab, no file chosen
    EXPECT_EQ(Messages().last(), round.select_file);
    form().CopyButtonClick();  // the settings tab, no file chosen
    // The copy action may report either in UdfMemo or in a message box, and either place is
    // accepted.
    EXPECT_TRUE(udf_memo->toPlainText().contains(round.select_file) ||
                Messages().last() == round.select_file);
    form().ConfigTxtReadButtonClick();  // the Config.txt tab, no Config.txt yet
    EXPECT_TRUE(QString::fromStdString(dialogs().LastText()).contains(round.config_missing))
        << dialogs().LastText();
  }
}

// The information boxes hold texts of the window's own (marker not found, error marks, setting
// names) beside texts read from the image: the first follow a switch at once, both ways.
TEST_F(LanguageSwitchTest, InformationBoxesFollowTheSwitchWithoutAnotherRead) {
  // A 256-byte image of zero bytes with a byte run placed at offset 64. The expected texts below
  // show how the information boxes render it. 256 bytes is 0 whole kilobytes, hence "0 KB (256
  // byte)".
  std::string image(256, '\0');
  const std::string rotation = "\x11\x73\xF0\xA2\x02\x1E\x37\x7A\x1A\x7B";
  image.replace(64, rotation.size(), rotation);
  const std::string path = (program_.path() / "fw.bin").string();
  testing_support::WriteFileBytes(path, image);
  form().Edit8->setText(QString::fromStdString(path));
  form().InfoFWButtonUpdateClick();
  form().InfoFunButtonUpdateClick();
  struct Box {
    const char* name;
    const char* ru;
    const char* en;
  } const boxes[] = {
      {"InfoFWEditSensor", "Маркер сенсора не найден", "Sensor marker not found"},
      {"InfoFWEditVersion", "Маркер версии не найден", "Version marker not found"},
      {"InfoFWEditSize", "0 КБ (256 байт)", "0 KB (256 byte)"},
      {"InfoFunEditRotation", "обычно", "normally"},
      {"InfoFunResolution", "Ошибка!", "Error!"},
      {"InfoFunEditExposition", "Ошибка!", "Error!"},
  };
  // The window starts in Russian, so the first pass clicks nothing. The order true, false, true
  // then checks a switch in each direction without reading the image again.
  for (bool russian : {true, false, true}) {
    if (form().IsRussianMode() != russian) form().LanguageButtonClick();
    for (const Box& box : boxes) {
      EXPECT_EQ(Find<QLineEdit>(box.name)->text(), U(russian ? box.ru : box.en))
          << box.name << (russian ? " in Russian" : " in English");
    }
  }
  // A text read from the image is no table text and stays as it is.
  EXPECT_EQ(firmware_info::InOtherLanguage("SENSOR - OV", true), std::nullopt);
}

// A Language folder already holds a user's file and a stale English.ini. The switch applies the
// program's own table: Button12 reads "Exit", not "stale". It removes only its table file, so the
// folder is left holding just notes.txt.
TEST_F(LanguageSwitchTest, OtherFilesInTheLanguageFolderStayAndAStaleTableIsReplaced) {
  fs::create_directory(LanguageFolder());
  program_.Write("Language/notes.txt", "mine");
  program_.Write("Language/English.ini", "[Global]\r\nButton12 = stale\r\n");

  Click("LanguageButton");
  EXPECT_EQ(form().Button12->text(), U("Exit"));
  EXPECT_EQ(program_.Read("Language/notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(LanguageFolder() / "English.ini"));
  EXPECT_EQ(std::distance(fs::directory_iterator(LanguageFolder()), fs::directory_iterator()), 1);
}

// A switch that cannot write its table changes nothing, the caption included.
class UnwritableTableTest : public LanguageSwitchTest {
 protected:
  // One error box naming `path` (relative to the program's folder) and the reason.
  void ExpectRefused(const QString& caption, const char* path, const char* prefix,
                     const char* reason) {
    // Exactly one error box must appear. Its prefix is in the language of the mode before the
    // click, and it contains the native path of the folder or file followed by ": " and the
    // system's reason text. The button caption must not have changed.
    ASSERT_EQ(dialogs().boxes().size(), 1u);
    const auto box = dialogs().boxes()[0];
    EXPECT_EQ(box.icon, platform::Icon::kError);
    const QString text = QString::fromStdString(box.text);
    EXPECT_TRUE(text.startsWith(U(prefix))) << box.text;
    const QString shown = QDir::toNativeSeparators(QDir(Dir()).filePath(U(path)));
    EXPECT_TRUE(text.contains(shown + U(": ") + U(reason))) << box.text;
    EXPECT_EQ(form().LanguageButton->text(), caption);
  }

  // Records the text of every key of the English table that reaches a control. Comparing two
  // snapshots catches any partial relabelling. Both tables share the same keys.
  std::map<std::string, QString> Snapshot() {
    std::map<std::string, QString> texts;
    for (const auto& e : language::ListEntries(RepositoryTable("English.ini"))) {
      if (auto shown = ShownText(form(), e.key)) texts[e.key] = *shown;
    }
    return texts;
  }
};

// A plain file named Language keeps the folder from being created. The second half removes that
// file, switches to English normally, puts the file back and switches again, so the refusal is now
// worded in English.
TEST_F(UnwritableTableTest, AFileInThePlaceOfTheFolderInEitherDirection) {
  auto* search_type = Find<QComboBox>("ComboBox1");
  search_type->setCurrentIndex(2);
  program_.Write("Language", "not a folder");
  auto before = Snapshot();

  Click("LanguageButton");
  ExpectRefused(U("English"), "Language", "Не удалось создать папку ", "File exists");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(search_type->currentIndex(), 2);
  ExpectRussianViews(true);
  EXPECT_EQ(program_.Read("Language"), "not a folder");

  // From English mode the caption and the English captions stay likewise.
  fs::remove(LanguageFolder());
  Click("LanguageButton");
  ASSERT_EQ(form().LanguageButton->text(), U("Русский"));
  program_.Write("Language", "not a folder");
  before = Snapshot();
  dialogs().Clear();
  Click("LanguageButton");
  ExpectRefused(U("Русский"), "Language", "Cannot create the folder ", "File exists");
  EXPECT_EQ(Snapshot(), before);
  ExpectRussianViews(false);
}

// A folder sits where English.ini would go. The Language folder can be created but the table
// cannot be written. Afterwards the folder still holds one entry, the blocking folder itself, so
// no partial table file is left.
TEST_F(UnwritableTableTest, TableNameTakenByAFolderLeavesNoHalfWrittenFile) {
  fs::create_directories(LanguageFolder() / "English.ini");
  program_.Write("Language/English.ini/keep", "x");
  const auto before = Snapshot();

  Click("LanguageButton");
  ExpectRefused(U("English"), "Language/English.ini", "Не удалось записать файл ",
                "Is a directory");
  EXPECT_EQ(Snapshot(), before);
  ExpectRussianViews(true);
  EXPECT_EQ(std::distance(fs::directory_iterator(LanguageFolder()), fs::directory_iterator()), 1);
}

#ifndef _WIN32  // a read-only folder is a POSIX permission; Windows folders keep no write bit
TEST_F(UnwritableTableTest, ReadOnlyProgramFolder) {
  // Leaves only read and execute for the owner. The access() check skips the test when the process
  // can write anyway, as some accounts can.
  fs::permissions(program_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(program_.path().c_str(), W_OK) == 0) {
    GTEST_SKIP() << "these rights write into read-only folders";
  }
  const auto before = Snapshot();
  Click("LanguageButton");
  ExpectRefused(U("English"), "Language", "Не удалось создать папку ", "Permission denied");
  EXPECT_EQ(Snapshot(), before);
  ExpectRussianViews(true);
  EXPECT_FALSE(fs::exists(LanguageFolder()));
}
#endif

// The tables built into the program must equal the repository files byte for byte, and neither may
// be empty.
TEST(LanguageResources, TheProgramCarriesTheTablesByteForByte) {
  testing_support::TestApp();
  for (const char* file : {language::kEnglishTableFile, language::kRussianTableFile}) {
    const QByteArray carried = language::EmbeddedTable(file);
    EXPECT_FALSE(carried.isEmpty()) << file;
    EXPECT_EQ(carried.toStdString(), RepositoryTable(file)) << file;
  }
}

// Every key of both tables reaches a control that takes its value.
TEST_F(EditorFixture, EveryTableKeyReachesItsControl) {
  // UnresolvedKeys must return nothing for both built-in tables, so every key finds a control of a
  // kind the switch can set.
  for (const char* file : {language::kEnglishTableFile, language::kRussianTableFile}) {
    const QStringList unresolved = language::UnresolvedKeys(form(), language::EmbeddedTable(file));
    EXPECT_TRUE(unresolved.isEmpty())
        << file << ": " << unresolved.join(QStringLiteral(", ")).toStdString();
  }
}

}  // namespace

namespace {

using testing_support::HasCyrillic;
using testing_support::VisibleTexts;

// Every caption of the window with the control it belongs to.
std::map<QString, QString> Captions(QWidget* window) {
  // Keyed by where each text sits, so a later text at the same place replaces an earlier one.
  std::map<QString, QString> captions;
  for (const auto& t : VisibleTexts(window)) captions[t.where] = t.text;
  return captions;
}

// The window is shown before the captions are collected. In English mode only the language button
// may show Cyrillic. Switching back must restore every caption present at the start, and a caption
// that disappears is reported as "<gone>".
TEST_F(LanguageSwitchTest, EnglishModeShowsNoRussianTextAndRussianRestoresEveryCaption) {
  form().show();
  const auto start = Captions(&form());
  const QString start_title = form().windowTitle();
  Click("LanguageButton");
  QStringList russian;
  for (const auto& t : VisibleTexts(&form())) {
    // The language button names the language it switches to.
    if (t.widget == form().LanguageButton) continue;
    if (HasCyrillic(t.text)) russian << t.where + QStringLiteral(": ") + t.text;
  }
  EXPECT_TRUE(russian.isEmpty()) << russian.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(HasCyrillic(form().windowTitle())) << form().windowTitle().toStdString();
  // The title keeps its fixed suffix in English mode, and AboutLabel repeats the title.
  EXPECT_TRUE(form().windowTitle().endsWith(QStringLiteral(" 1.0.6.0 beta 11112011")));
  EXPECT_EQ(form().AboutLabel->text(), form().windowTitle());

  Click("LanguageButton");
  EXPECT_EQ(form().windowTitle(), start_title);
  const auto back = Captions(&form());
  QStringList changed;
  // Each start caption is looked up after the round trip. Any caption that differs is listed as
  // old -> new.
  for (const auto& [where, text] : start) {
    auto it = back.find(where);
    const QString now = it == back.end() ? QStringLiteral("<gone>") : it->second;
    if (now != text) changed << where + QStringLiteral(": ") + text + QStringLiteral(" -> ") + now;
  }
  EXPECT_TRUE(changed.isEmpty()) << changed.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

namespace {

// Each click calls LanguageChanged once and writes [Window] Language into the settings file in the
// program folder. A second window built over the same folders still starts in Russian after
// FormCreate. Only RestoreLanguage applies the saved English choice, and it shows no box.
TEST_F(LanguageSwitchTest, TheChoiceIsRememberedForTheNextStart) {
  int changes = 0;
  form().LanguageChanged = [&] { ++changes; };
  Click("LanguageButton");
  EXPECT_EQ(changes, 1);
  const std::string settings = (program_.path() / "Zelvo-BIN.ini").string();
  EXPECT_EQ(ini::GetProfileString(settings, "Window", "Language", ""), "English");

  // The next start comes up in English, with the English captions.
  {
    testing_support::ScriptedDialogs dialogs;
    testing_support::RecordingShell shell;
    testing_support::FakeClipboard clipboard;
    testing_support::VirtualClock clock;
    TForm1 next(EditorServices{&dialogs, &shell, &clipboard, &clock, &folders()});
    next.FormCreate();
    EXPECT_EQ(next.LanguageButton->text(), U("English"));
    next.RestoreLanguage();
    EXPECT_EQ(next.LanguageButton->text(), U("Русский"));
    EXPECT_EQ(next.Button12->text(), U("Exit"));
    EXPECT_TRUE(dialogs.boxes().empty());
  }

  Click("LanguageButton");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(ini::GetProfileString(settings, "Window", "Language", ""), "Russian");
  // The saved choice is Russian and the window is already Russian, so RestoreLanguage leaves the
  // button naming English.
  form().RestoreLanguage();
  EXPECT_EQ(form().LanguageButton->text(), U("English"));
}

// The first start follows the desktop; a remembered choice beats it, and a start that followed
// the desktop remembers nothing until the button is clicked.
TEST_F(LanguageSwitchTest, WithNoChoiceRememberedTheDesktopsLanguageDecides) {
  const std::string settings = (program_.path() / "Zelvo-BIN.ini").string();
  // With no settings file the desktop flag decides. A saved value wins over the desktop either
  // way. Restoring never creates the file, so it exists afterwards only in the two cases that
  // wrote it.
  const struct {
    const char* remembered;  // nullptr: no settings file
    bool russian_desktop;
    const char* button;  // the button names the other language
  } cases[] = {
      {nullptr, true, "English"},
      {nullptr, false, "Русский"},
      {"Russian", false, "English"},
      {"English", true, "Русский"},
  };
  for (const auto& c : cases) {
    // The file is removed each round, so no case sees what an earlier round wrote.
    std::filesystem::remove(settings);
    if (c.remembered) {
      ASSERT_TRUE(ini::WriteProfileString(settings, "Window", "Language", c.remembered));
    }
    testing_support::ScriptedDialogs dialogs;
    testing_support::RecordingShell shell;
    testing_support::FakeClipboard clipboard;
    testing_support::VirtualClock clock;
    TForm1 next(EditorServices{&dialogs, &shell, &clipboard, &clock, &folders()});
    next.FormCreate();
    next.RestoreLanguage(c.russian_desktop);
    const std::string where = std::string(c.remembered ? c.remembered : "nothing") +
                              " remembered, Russian desktop " + (c.russian_desktop ? "yes" : "no");
    EXPECT_EQ(next.LanguageButton->text(), U(c.button)) << where;
    EXPECT_EQ(std::filesystem::exists(settings), c.remembered != nullptr) << where;
    EXPECT_TRUE(dialogs.boxes().empty()) << where;
  }
}

TEST(QtTranslations, QtsOwnButtonsFollowTheLanguage) {
  // Use(true) must load Qt's Russian catalogue, and the assertion message names the package that
  // supplies it. Use(false) must bring back Qt's English text.
  testing_support::TestApp();
  startup::QtTranslations texts;
  const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
  ASSERT_TRUE(texts.Use(true)) << "Qt's translations (qt6-translations-l10n) are not installed";
  EXPECT_EQ(cancel(), U("Отмена"));
  EXPECT_TRUE(texts.Use(false));
  EXPECT_EQ(cancel(), U("Cancel"));
}

}  // namespace

namespace {

// A folder named like the settings file makes saving fail. The switch still happens, and one error
// box reports the failure in English, the newly chosen mode.
TEST_F(LanguageSwitchTest, AChoiceThatCannotBeSavedIsToldAndTheSwitchStands) {
  fs::create_directories(program_.path() / "Zelvo-BIN.ini" / "x");
  Click("LanguageButton");
  EXPECT_EQ(form().LanguageButton->text(), U("Русский"));
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_EQ(dialogs().boxes()[0].icon, platform::Icon::kError);
  // rfind with position 0 succeeds only at 0, which makes it a starts-with test.
  EXPECT_EQ(dialogs().LastText().rfind("The language choice was not saved: ", 0), 0u)
      << dialogs().LastText();
}

// The open dialog's filter speaks the window's language; the Russian one stays as it always was.
TEST_F(LanguageSwitchTest, TheOpenDialogsFilterFollowsTheLanguage) {
  using Filters = std::vector<std::pair<std::string, std::string>>;
  // Each filter is a pair of the shown label and its pattern. The "all files" pattern is "*" in
  // both languages.
  const Filters russian = {{"Файл прошивки(*.bin)", "*.bin"},
                           {"Файл прошивки(*.brn)", "*.brn"},
                           {"Все файлы(*.*)", "*"}};
  const Filters english = {{"Firmware file(*.bin)", "*.bin"},
                           {"Firmware file(*.brn)", "*.brn"},
                           {"All files(*.*)", "*"}};
  // The modes run Russian, English, Russian. Each round queues a cancelled file choice, clicks
  // Button24 to open the dialog, checks the filters of the latest request, then switches.
  for (const Filters* expected : {&russian, &english, &russian}) {
    dialogs().QueueFile(std::nullopt);
    Click("Button24");
    ASSERT_FALSE(dialogs().file_requests().empty());
    EXPECT_EQ(dialogs().file_requests().back().filters, *expected);
    form().LanguageButtonClick();
  }
}

// A hint shown in the status bar is said in the new language right after a switch, before the
// pointer moves again.
TEST_F(LanguageSwitchTest, TheStatusBarHintFollowsASwitchAtOnce) {
  // Sends a synthetic mouse move at (2, 2) straight to the widget, as the pointer would, so its
  // hint appears in the status bar.
  auto hover = [&](const char* name) {
    QWidget* w = Find<QWidget>(name);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
  };
  struct Case {
    const char* control;
    const char* russian;
    const char* english;
  };
  const Case cases[] = {
      {"Button24", " Открыть фаил для работы в программе ", " Open a firmware file to work on "},
      {"TabSheet1", "Подведи курсор к любой кнопке и получи подсказку здесь.",
       "Point at any button to get a hint here."},
  };
  // The hint is read once in Russian, then after each of two switches, with no further mouse move
  // between them.
  for (const Case& c : cases) {
    hover(c.control);
    ASSERT_EQ(form().StatusBar1->currentMessage(), QString::fromUtf8(c.russian));
    form().LanguageButtonClick();
    EXPECT_EQ(form().StatusBar1->currentMessage(), QString::fromUtf8(c.english)) << c.control;
    form().LanguageButtonClick();
    EXPECT_EQ(form().StatusBar1->currentMessage(), QString::fromUtf8(c.russian)) << c.control;
  }
  // A search report is no hint: a switch leaves it as it is.
  form().StatusBar1->showMessage(QStringLiteral("report"));
  form().LanguageButtonClick();
  EXPECT_EQ(form().StatusBar1->currentMessage(), QStringLiteral("report"));
}

}  // namespace
