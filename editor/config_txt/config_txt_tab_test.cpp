/*
 * Tests for the Config.txt tab that drive TForm1 through EditorFixture: they click named buttons,
 * fix the local time with a fake clock, queue file and folder picks, and record message boxes, all
 * against a temporary folder set as the program's folder. Most tests write a Config.txt (or leave
 * none), press Read, Save, the clock-only save, Open or Save To, and then check the written bytes
 * line by line along with the fields, labels and boxes. The fixture must point the program folder
 * and clock before a test runs. Its helpers build a full file from the settings table and split a
 * written file at CR LF.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QTest>
#include <filesystem>
#include <functional>

#include "editor/config_txt/config_txt.h"
#include "editor/config_txt/spin_edit.h"
#include "editor/shell/addresses.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"

namespace {

using config_txt::Kind;
using config_txt::Settings;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// The tab with a temporary folder standing in for the program's folder.
class ConfigTxtTabTest : public testing_support::EditorFixture {
 protected:
  // The program folder points at the temporary folder, so the tab's own file is made under it. The
  // clock stands at 2031-12-25 23:58:30, so a refreshed clock gives the fields 31, 12, 25, 23 and
  // 58. The working folder at start is kept so the destructor can put it back.
  ConfigTxtTabTest() : saved_cwd_(QDir::currentPath()) {
    folders().SetProgramDir(QString::fromStdString(dir_.path().string()));
    clock().SetLocalTime({2031, 12, 25, 23, 58, 30});
  }
  ~ConfigTxtTabTest() override { QDir::setCurrent(saved_cwd_); }

  // The program's settings folder under the temporary folder, joined with `file`; ShownPath is the
  // same path with native separators, as the messages and the file label print it.
  std::string Path(const char* file) const {
    return (dir_.path() / config_txt::kFolder / file).string();
  }
  QString ShownPath(const char* file) const {
    return QDir::toNativeSeparators(QString::fromStdString(Path(file)));
  }
  // The folder is created first because a test may have removed it, or none exists yet; the bytes
  // are written unchanged, so a test can hand over odd spacing or line ends.
  void WriteTxt(const std::string& bytes) {
    std::filesystem::create_directories(dir_.path() / config_txt::kFolder);
    WriteFileBytes(Path(config_txt::kTxtFile), bytes);
  }
  // A file with every setting below the section line at its start value, `value` for `key`.
  static std::string FullFile(const std::string& key, const std::string& value) {
    // The section line comes first, then one line per table setting in table order. The whole key
    // is compared, and `value` is put in exactly as given. For example, AEMode with start 20
    // becomes "SET AEMode= 20 ;", which is 16 characters, the length that later replacements use.
    std::string text = "[Config]\r\n";
    for (const auto& s : Settings()) {
      text += std::string(s.key) + "=" +
              (s.key == key ? value : " " + std::to_string(s.start) + " ;") + "\r\n";
    }
    return text;
  }
  std::vector<std::string> Lines(const char* file) {
    const std::string bytes = ReadFileBytes(Path(file));
    std::vector<std::string> lines;
    // Only CR LF ends a line, and a bare CR or LF stays inside it. A last piece with no CR LF
    // after it is left out of the result and makes `start` stop short of the size, which fails the
    // check below.
    size_t start = 0;
    // `end + 2` steps past the two bytes of CR LF to the start of the next line.
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "every line ends in CR LF";
    return lines;
  }
  // The value text of `key` in Config.txt, or "<missing>".
  std::string Saved(std::string_view key) {
    // The first line that starts with "key=" wins, and what follows the '=' is returned as
    // written. For example, "SET SleepTime= 12 ;" gives " 12 ;". The '=' in the prefix keeps one
    // key from matching a longer key that begins with it.
    for (const std::string& line : Lines(config_txt::kTxtFile)) {
      if (line.starts_with(std::string(key) + "=")) return line.substr(key.size() + 1);
    }
    return "<missing>";
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : dialogs().boxes()) texts.push_back(box.text);
    return texts;
  }

  // Kept protected so that tests can reach the temporary folder and remove or block the settings
  // folder directly.
  testing_support::TempDir dir_;

 private:
  QString saved_cwd_;
};

// Checks the tab built from the table: one field per setting, each group box titled by its caption
// and placed on TabSheet5, and the settings first through last (both included) inside that box.
// Field i must also be config_txt_fields[i].
TEST_F(ConfigTxtTabTest, TabHoldsEveryControlOfTheTableInItsGroup) {
  const auto& settings = Settings();
  ASSERT_EQ(form().config_txt_fields.size(), settings.size());
  for (const auto& g : config_txt::Groups()) {
    auto* box = Find<QGroupBox>(std::string(g.control).c_str());
    ASSERT_NE(box, nullptr);
    // The caption is built from its data and size, so it needs no terminating NUL.
    EXPECT_EQ(box->title(), QString::fromUtf8(g.caption.data(), g.caption.size()));
    EXPECT_TRUE(form().TabSheet5->isAncestorOf(box));
    for (size_t i = g.first; i <= g.last; ++i) {
      const auto& s = settings[i];
      SCOPED_TRACE(std::string(s.control));
      QWidget* field = Find<QWidget>(std::string(s.control).c_str());
      ASSERT_EQ(field, form().config_txt_fields[i]);
      EXPECT_TRUE(box->isAncestorOf(field));
      auto* label = Find<QLabel>(config_txt::LabelName(s).c_str());
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text().toStdString(), s.label);
      // A spin field must show its start value and carry the table's limits. Any other kind must
      // be an editable QComboBox whose start value is the index of its current item.
      if (s.kind == Kind::kSpin) {
        auto* spin = dynamic_cast<ConfigSpinEdit*>(field);
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->FieldText(), QString::number(s.start));
        EXPECT_EQ(spin->minimum(), s.min);
        EXPECT_EQ(spin->maximum(), s.max);
      } else {
        auto* combo = dynamic_cast<QComboBox*>(field);
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        ASSERT_EQ(combo->count(), static_cast<int>(s.items.size()));
        EXPECT_EQ(combo->itemText(combo->count() - 1).toStdString(), s.items.back());
        EXPECT_EQ(combo->currentIndex(), s.start);
      }
    }
  }
  // Members carry the control they are named after.
  EXPECT_EQ(form().rtcYearEdit->objectName(), QStringLiteral("rtcYearEdit"));
  EXPECT_EQ(form().V_RecDstm_ReMountEdit->objectName(), QStringLiteral("V_RecDstm_ReMountEdit"));
  EXPECT_EQ(form().EnLedChgIndComboBox->objectName(), QStringLiteral("EnLedChgIndComboBox"));
  EXPECT_EQ(form().GroupBox20->objectName(), QStringLiteral("GroupBox20"));
  // The time check box starts ticked. This is why a save refreshes the clock fields unless a test
  // clears the box first.
  EXPECT_TRUE(form().TimeCheckBox->isChecked());
  EXPECT_TRUE(form().GroupBox13->isAncestorOf(form().TimeUpdateButton));
  EXPECT_TRUE(form().TabSheet5->isAncestorOf(form().ConfigTxtExitButton));
  EXPECT_EQ(form().ConfigTxtSaveTimeButton->text(), QString::fromUtf8("Записать только Time"));
}

// Run once in each language. The settings folder is removed and the boxes cleared on each round,
// so both rounds see the missing-file case and count only their own box.
TEST_F(ConfigTxtTabTest, SaveWithNoFolderSaysSoThenWritesTheWholeFile) {
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    std::filesystem::remove_all(dir_.path() / config_txt::kFolder);
    dialogs().Clear();
    SetEnglishMode(english);
    Click("ConfigTxtSaveButton");
    const QString path = ShownPath(config_txt::kTxtFile);
    const QString expected =
        english
            ? QStringLiteral("File ") + path +
                  QStringLiteral(" not found\nThis will create a new settings file without hints.")
            : QString::fromUtf8("Файл ") + path +
                  QString::fromUtf8(
                      " не найден\nБудет создан новый файл с параметрами без подсказок.");
    ASSERT_EQ(dialogs().boxes().size(), 1u);
    EXPECT_EQ(dialogs().boxes()[0].text, expected.toStdString());

    // 50 lines are the section line, one line per setting and EXIT: 1 + 48 + 1. This matches the
    // 46 settings appended in the next test when two are already in the file.
    const std::vector<std::string> lines = Lines(config_txt::kTxtFile);
    ASSERT_EQ(lines.size(), 50u);
    EXPECT_EQ(lines[0], "[Config]");
    // The clock fields were refreshed first (the check box is ticked at start), the year too.
    EXPECT_EQ(lines[1], "SET rtcYear= 31 ;");
    EXPECT_EQ(lines[2], "SET rtcMonth= 12 ;");
    EXPECT_EQ(lines[3], "SET rtcDay= 25 ;");
    EXPECT_EQ(lines[4], "SET rtcHour= 23 ;");
    EXPECT_EQ(lines[5], "SET rtcMinute= 58 ;");
    // Index 5 is the first setting after the five clock settings. Each remaining one is written at
    // its start value, one line below its index because of the section line.
    for (size_t i = 5; i < Settings().size(); ++i) {
      EXPECT_EQ(lines[i + 1],
                std::string(Settings()[i].key) + "= " + std::to_string(Settings()[i].start) + " ;");
    }
    EXPECT_EQ(lines[49], "EXIT=1;");
  }
}

// A file with hints and no section line. The section line is put on top, the hints stay where they
// are, and the two present settings are rewritten in place as "key= value ;". Their own spacing
// and trailing blanks are not kept. The 46 missing settings follow in table order, then EXIT.
TEST_F(ConfigTxtTabTest, SaveIntoAHintFileKeepsHintsAndAppendsMissingSettings) {
  WriteTxt(
      "; Config of the camera\r\nSET FrameRate = 0 ;  \r\n; sleep in minutes\r\n"
      "SET SleepTime=3;\r\n");
  // With the box clear, the clock fields keep their start values, which these checks show are 11
  // and 8 for the year and month.
  form().TimeCheckBox->setChecked(false);
  form().FrameRateComboBox->setCurrentIndex(1);
  form().SleepTimeComboBox->setCurrentIndex(30);
  Click("ConfigTxtSaveButton");
  EXPECT_TRUE(dialogs().boxes().empty());
  const std::vector<std::string> lines = Lines(config_txt::kTxtFile);
  ASSERT_EQ(lines.size(), 5u + 46u + 1u);
  EXPECT_EQ(lines[0], "[Config]");
  EXPECT_EQ(lines[1], "; Config of the camera");
  EXPECT_EQ(lines[2], "SET FrameRate= 1 ;");
  EXPECT_EQ(lines[3], "; sleep in minutes");
  EXPECT_EQ(lines[4], "SET SleepTime= 30 ;");
  // The appended settings begin here, with rtcYear first because it is first in the table.
  EXPECT_EQ(lines[5], "SET rtcYear= 11 ;");
  EXPECT_EQ(lines[6], "SET rtcMonth= 8 ;");  // not refreshed: the check box is clear
  EXPECT_EQ(lines[50], "SET EnLedChgInd= 0 ;");
  EXPECT_EQ(lines[51], "EXIT=1;");
}

TEST_F(ConfigTxtTabTest, SleepTimeReadsWithOrWithoutBlanks) {
  // All four spellings must give index 5, whether blanks come before, after or not at all, with no
  // ';' or with two.
  for (const char* value : {"5;", " 5 ;", "5", " 5;;"}) {
    SCOPED_TRACE(value);
    // The index is set to 1 before each read, so that a value of 5 shows the read took effect.
    form().SleepTimeComboBox->setCurrentIndex(1);
    WriteTxt(FullFile("SET SleepTime", value));
    Click("ConfigTxtReadButton");
    EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
    EXPECT_EQ(form().SleepTimeComboBox->currentIndex(), 5);
    // Reading never writes: no EXIT, no rewrite.
    EXPECT_EQ(ReadFileBytes(Path(config_txt::kTxtFile)), FullFile("SET SleepTime", value));
  }
}

TEST_F(ConfigTxtTabTest, SectionLineInOtherCaseCountsAndHidesSettingsAboveIt) {
  // "[Config]\r\n" is 10 bytes. Replacing it moves the rtcYear line above a hint and a section
  // line in mixed case. The search from offset 5 then skips that moved line at offset 0 and
  // deletes the original rtcYear line below the section.
  std::string file = FullFile("SET rtcYear", " 42 ;");
  file.replace(0, 10, "SET rtcYear= 42 ;\r\n; a hint\r\n[cONFIG]\r\n");
  file.replace(file.find("SET rtcYear", 5), std::string("SET rtcYear= 42 ;\r\n").size(), "");
  WriteTxt(file);
  Click("ConfigTxtReadButton");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_TRUE(form().rtcYearEdit->IsEmpty());  // the entry above the section is not found
  EXPECT_EQ(ReadFileBytes(Path(config_txt::kTxtFile)), file);  // reading never writes
  // A save keeps the section line in its case and adds no second one.
  Click("ConfigTxtSaveButton");
  const std::vector<std::string> lines = Lines(config_txt::kTxtFile);
  // The save leaves the line above the section as it was and keeps the section line's case. The
  // count below shows no "[Config]" line is added.
  EXPECT_EQ(lines[0], "SET rtcYear= 42 ;");
  EXPECT_EQ(lines[2], "[cONFIG]");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("[Config]")), 0);
  EXPECT_EQ(lines.back(), "EXIT=1;");
}

// A spin value the file holds outside its range, or as no number, is shown as it is and
// marked; a read and a save leave it as it was, and the rest of the file is read on.
TEST_F(ConfigTxtTabTest, SpinValuesOutsideTheirRangeAreShownAsWrittenAndKept) {
  // Three edits: rtcYear 150 is past its range, AEMode "abc" is no number, and SleepTime becomes
  // 7. SleepTime shows that reading goes on past the two marked fields. 16 and 18 are the lengths
  // of the replaced lines.
  std::string file = FullFile("SET rtcYear", " 150 ;");
  file.replace(file.find("SET AEMode= 20 ;"), 16, "SET AEMode= abc ;");
  file.replace(file.find("SET SleepTime= 1 ;"), 18, "SET SleepTime= 7 ;");
  WriteTxt(file);
  // With the box clear, the save does not refresh the clock fields, so the 150 read into the year
  // field reaches the file.
  form().TimeCheckBox->setChecked(false);
  Click("ConfigTxtReadButton");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_EQ(form().rtcYearEdit->text(), "150");
  EXPECT_TRUE(form().rtcYearEdit->IsAsWritten());
  EXPECT_EQ(form().AEModeEdit->text(), "abc");
  EXPECT_TRUE(form().AEModeEdit->IsAsWritten());
  EXPECT_FALSE(form().rtcMonthEdit->IsAsWritten());
  EXPECT_EQ(form().SleepTimeComboBox->currentIndex(), 7);  // read on past them
  Click("ConfigTxtSaveButton");
  EXPECT_EQ(Saved("SET rtcYear"), " 150 ;");
  EXPECT_EQ(Saved("SET AEMode"), " abc ;");
  // The user's own change ends the mark.
  form().rtcYearEdit->setFocus();
  static_cast<QAbstractSpinBox*>(form().rtcYearEdit)->stepBy(-60);
  EXPECT_FALSE(form().rtcYearEdit->IsAsWritten());
  Click("ConfigTxtSaveButton");
  EXPECT_NE(Saved("SET rtcYear"), " 150 ;");
}

TEST_F(ConfigTxtTabTest, NonNumericSelectorStopsTheReadNamingTheText) {
  for (bool english : {false, true}) {
    SCOPED_TRACE(english ? "English" : "Russian");
    SetEnglishMode(english);
    dialogs().Clear();
    // In this file SleepTime is read before VideoSize and StampMode after it. The values 9 and 0
    // differ from the indexes preset below, so the checks show where the read stopped.
    std::string file = FullFile("SET VideoSize", " 3x ;");
    file.replace(file.find("SET SleepTime= 1 ;"), 18, "SET SleepTime= 9 ;");
    file.replace(file.find("SET StampMode= 2 ;"), 18, "SET StampMode= 0 ;");
    WriteTxt(file);
    form().SleepTimeComboBox->setCurrentIndex(1);
    form().StampModeComboBox->setCurrentIndex(2);
    Click("ConfigTxtReadButton");
    ASSERT_EQ(dialogs().boxes().size(), 1u);
    EXPECT_EQ(dialogs().boxes()[0].icon, platform::Icon::kError);
    EXPECT_EQ(dialogs().LastText(),
              english ? "'3x' is not a valid integer value" : "'3x' не является целым числом");
    EXPECT_EQ(form().SleepTimeComboBox->currentIndex(), 9);  // read before the bad value
    EXPECT_EQ(form().StampModeComboBox->currentIndex(), 2);  // never reached
    // The failed read wrote nothing: the file has no EXIT line.
    EXPECT_EQ(ReadFileBytes(Path(config_txt::kTxtFile)).find("EXIT"), std::string::npos);
  }
}

TEST_F(ConfigTxtTabTest, AnEmptySpinValueStaysEmptyAndSavesBlank) {
  // " ;" gives AEMode an empty value.
  std::string file = FullFile("SET AEMode", " ;");
  WriteTxt(file);
  Click("ConfigTxtReadButton");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_TRUE(form().AEModeEdit->IsEmpty());

  // Showing the tab again or leaving the emptied field keeps it empty.
  form().show();
  // Showing the tab runs its on-show work and the focus-out runs the field's leave handling; the
  // empty text must survive both.
  form().PageControl1->setCurrentWidget(form().TabSheet5);
  QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(form().AEModeEdit, &focus_out);
  EXPECT_EQ(form().AEModeEdit->text(), QString());

  Click("ConfigTxtSaveButton");
  // A save writes "= " + text + " ;", so an empty field gives two blanks before the ';'. The
  // setting after it keeps " 1 ;".
  EXPECT_EQ(Saved("SET AEMode"), "  ;");
  EXPECT_EQ(Saved("SET AEMetering"), " 1 ;");

  // Typing into the empty field gives it a number again.
  QTest::keyClicks(form().AEModeEdit, QStringLiteral("7"));
  EXPECT_EQ(form().AEModeEdit->FieldText(), QStringLiteral("7"));
}

// A selector value that is no item of its selector is kept as the file has it and marked, as
// spin fields are: the first showing reads it, and a save alone must not turn it into -1. A
// choice of the user's then saves its item.
TEST_F(ConfigTxtTabTest, ASelectorValueOutsideItsItemsIsKeptThroughASave) {
  // Each case gives a value that is no item of its selector, together with the text the box should
  // show. SleepTime's "31;" without blanks is saved as " 31 ;".
  struct Case {
    const char* key;
    const char* control;
    const char* value;
    const char* shown;
  };
  const Case cases[] = {
      {"SET VideoSize", "VideoSizeComboBox", " 7 ;", "7"},
      {"SET AWBMode", "AWBModeComboBox", " -3 ;", "-3"},
      {"SET SleepTime", "SleepTimeComboBox", "31;", "31"},
      {"SET EnLedChgInd", "EnLedChgIndComboBox", " 2 ;", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    WriteTxt(FullFile(c.key, c.value));
    // Each case as the first showing of a new window's tab.
    TForm1 window(services());
    window.FormCreate();
    window.PageControl1->setCurrentWidget(window.TabSheet5);
    auto* combo = window.findChild<QComboBox*>(QString::fromLatin1(c.control));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), QString::fromLatin1(c.shown));
    EXPECT_FALSE(combo->toolTip().isEmpty());  // marked
    window.ConfigTxtSaveButtonClick();
    EXPECT_EQ(Saved(c.key), std::string(" ") + c.shown + " ;");
    // Relabelled by a language switch, it is still kept.
    window.LanguageButtonClick();
    window.ConfigTxtSaveButtonClick();
    EXPECT_EQ(Saved(c.key), std::string(" ") + c.shown + " ;");
    window.LanguageButtonClick();
    // Choosing an item is the user's change: the tooltip mark goes and the item's index is saved.
    combo->setCurrentIndex(1);
    EXPECT_TRUE(combo->toolTip().isEmpty());
    window.ConfigTxtSaveButtonClick();
    EXPECT_EQ(Saved(c.key), " 1 ;");
  }
}

TEST_F(ConfigTxtTabTest, TypedSelectorTextSavesTheMatchingIndexOrMinusOne) {
  // Only text equal to an item's text maps to that item's index. Other text, including empty text,
  // saves -1.
  struct Case {
    const char* typed;
    const char* saved;
  } cases[] = {
      {"1=Низкая(15fps)", " 1 ;"},
      {"0=Высокая(30fps)", " 0 ;"},
      {"fast", " -1 ;"},
      {"", " -1 ;"},
  };
  // Typed with keys, the text is not taken as an item either.
  form().FrameRateComboBox->lineEdit()->selectAll();
  QTest::keyClicks(form().FrameRateComboBox->lineEdit(), QStringLiteral("2"));
  Click("ConfigTxtSaveButton");
  EXPECT_EQ(Saved("SET FrameRate"), " -1 ;");
  EXPECT_EQ(form().FrameRateComboBox->count(), 2);

  form().TimeCheckBox->setChecked(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The selector is reset to item 0 before each case, so the typed text is its only change.
    form().FrameRateComboBox->setCurrentIndex(0);
    form().FrameRateComboBox->setEditText(QString::fromUtf8(c.typed));
    Click("ConfigTxtSaveButton");
    EXPECT_EQ(Saved("SET FrameRate"), c.saved);
  }
}

TEST_F(ConfigTxtTabTest, ReadOfAMissingFileSaysSoAndChangesNothing) {
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    dialogs().Clear();
    // A preset index of 4 shows that the failed read left the fields alone; no file is made by it.
    form().SleepTimeComboBox->setCurrentIndex(4);
    Click("ConfigTxtReadButton");
    const QString path = ShownPath(config_txt::kTxtFile);
    EXPECT_EQ(dialogs().LastText(),
              (english ? QStringLiteral("File ") + path + QStringLiteral(" not found")
                       : QString::fromUtf8("Файл ") + path + QString::fromUtf8(" не найден"))
                  .toStdString());
    EXPECT_EQ(form().SleepTimeComboBox->currentIndex(), 4);
    EXPECT_FALSE(std::filesystem::exists(Path(config_txt::kTxtFile)));
  }
}

TEST_F(ConfigTxtTabTest, ShowingTheTabTakesTheLocalDateAndTime) {
  // A preset of 30 shows that the showing overwrote the year with the clock's 31.
  form().rtcYearEdit->SetNumber(30);
  form().PageControl1->setCurrentWidget(form().TabSheet5);
  EXPECT_EQ(form().rtcYearEdit->FieldText(), QStringLiteral("31"));
  EXPECT_EQ(form().rtcMonthEdit->FieldText(), QStringLiteral("12"));
  EXPECT_EQ(form().rtcDayEdit->FieldText(), QStringLiteral("25"));
  EXPECT_EQ(form().rtcHourEdit->FieldText(), QStringLiteral("23"));
  EXPECT_EQ(form().rtcMinuteEdit->FieldText(), QStringLiteral("58"));

  // Every showing, not only the first.
  form().PageControl1->setCurrentWidget(form().TabSheet1);
  // With the clock at 2032-01-02 00:07, the next showing gives 32, 1, 2, 0 and 7, with no leading
  // zeros.
  clock().SetLocalTime({2032, 1, 2, 0, 7, 0});
  form().PageControl1->setCurrentWidget(form().TabSheet5);
  EXPECT_EQ(form().rtcMonthEdit->FieldText(), QStringLiteral("1"));
  EXPECT_EQ(form().rtcDayEdit->FieldText(), QStringLiteral("2"));
  EXPECT_EQ(form().rtcHourEdit->FieldText(), QStringLiteral("0"));
  EXPECT_EQ(form().rtcMinuteEdit->FieldText(), QStringLiteral("7"));
  EXPECT_EQ(form().rtcYearEdit->FieldText(), QStringLiteral("32"));
  // No box appears, although no Config.txt exists, because the first showing reads quietly.
  EXPECT_TRUE(dialogs().boxes().empty());
}

// The camera's clock takes the computer's year too (its last two digits), whichever way the
// local time is taken.
TEST_F(ConfigTxtTabTest, TheLocalTimeSetsTheYear) {
  // Three ways of taking the local time: the update button followed by a save with the box clear,
  // a save with the box ticked, and the clock-only save to Config.bat. Each round presets the year
  // to 11 and the clock to 2026, then expects 26 in the field and in the file.
  struct Case {
    const char* name;
    const char* file;
    std::function<void()> take;
  };
  const Case cases[] = {
      {"текущее", config_txt::kTxtFile,
       [this] {
         Click("TimeUpdateButton");
         form().TimeCheckBox->setChecked(false);
         Click("ConfigTxtSaveButton");
       }},
      {"Обновить время при записи, Записать", config_txt::kTxtFile,
       [this] { Click("ConfigTxtSaveButton"); }},
      {"Обновить время при записи, Записать только Time", config_txt::kBatFile,
       [this] { Click("ConfigTxtSaveTimeButton"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form().TimeCheckBox->setChecked(true);
    form().rtcYearEdit->SetNumber(11);
    clock().SetLocalTime({2026, 12, 15, 9, 30, 0});
    c.take();
    EXPECT_EQ(form().rtcYearEdit->FieldText(), QStringLiteral("26"));
    const std::string saved = ReadFileBytes(Path(c.file));
    EXPECT_NE(saved.find("SET rtcYear= 26 ;\r\nSET rtcMonth= 12 ;\r\nSET rtcDay= 15 ;"),
              std::string::npos)
        << saved;
  }
}

// A file that is not a Config.txt (an image, other binary, text without any setting) is refused
// when it is opened, with its reason, and no save ever replaces it: neither the next Write of
// the tab nor a write into its folder.
TEST_F(ConfigTxtTabTest, AFileThatIsNotAConfigTxtIsRefusedAndNeverReplaced) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // in the English refusal
  };
  // A 4096-byte file of NUL bytes with a setting line at offset 100. It holds a SET line and is
  // still refused.
  std::string image(4096, '\0');
  image.replace(100, 16, "SET rtcYear= 5 ;");
  const Case cases[] = {
      {"firmware image", image, "NUL"},
      {"binary without NUL", std::string("\x01\x02\x03SET a=1\x1b\x7f\xfe", 11), "binary"},
      {"text without settings", "hello\r\nthis is a note\r\n", "no SET"},
  };
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (english ? " English" : " Russian"));
      // A fresh folder for each case holds both the picked file and a Config.txt of the same
      // bytes.
      testing_support::TempDir card;
      const std::string picked = (card.path() / "sample.bin").string();
      WriteFileBytes(picked, c.bytes);
      dialogs().Clear();
      dialogs().QueueFile(picked);
      Click("ConfigTxtOpenButton");
      ASSERT_EQ(dialogs().boxes().size(), 1u);
      const std::string said = dialogs().LastText();
      EXPECT_NE(said.find(QDir::toNativeSeparators(QString::fromStdString(picked)).toStdString()),
                std::string::npos)
          << said;
      // The reason is checked only in the English text.
      if (english) {
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      }
      EXPECT_FALSE(form().ConfigTxtFileLabel->text().contains(QStringLiteral("sample.bin")));

      // The tab's file stays the program's Config.txt; the picked file is never written.
      form().TimeCheckBox->setChecked(false);
      // The tab keeps the program's file after a refusal, so this save writes EXIT into that file
      // and leaves the picked file's bytes as they were.
      Click("ConfigTxtSaveButton");
      EXPECT_EQ(ReadFileBytes(picked), c.bytes);
      EXPECT_EQ(Saved("EXIT"), "1;");

      // Such a file named Config.txt in a folder written to is refused with its reason too.
      const std::string named = (card.path() / "Config.txt").string();
      WriteFileBytes(named, c.bytes);
      dialogs().Clear();
      dialogs().QueueFolder(card.path().string());
      Click("ConfigTxtSaveToButton");
      EXPECT_EQ(ReadFileBytes(named), c.bytes);
      ASSERT_EQ(dialogs().boxes().size(), 1u);
      if (english) {
        EXPECT_NE(dialogs().LastText().find(c.reason), std::string::npos) << dialogs().LastText();
      }
      // Removing the program's settings folder lets each case's save start from a missing file.
      std::filesystem::remove_all(dir_.path() / config_txt::kFolder);
    }
  }
}

// The clock-only save writes a section line and the five clock settings, refreshed from the clock,
// into Config.bat. Config.txt stays byte for byte as it was.
TEST_F(ConfigTxtTabTest, ClockOnlyWritesFiveSettingsToTheBatFileAndLeavesTheTxtFile) {
  const std::string txt = "; hints\r\nSET rtcYear= 5 ;\r\n";
  WriteTxt(txt);
  Click("ConfigTxtSaveTimeButton");
  EXPECT_TRUE(dialogs().boxes().empty());
  EXPECT_EQ(ReadFileBytes(Path(config_txt::kBatFile)),
            "[Config]\r\nSET rtcYear= 31 ;\r\nSET rtcMonth= 12 ;\r\nSET rtcDay= 25 ;\r\n"
            "SET rtcHour= 23 ;\r\nSET rtcMinute= 58 ;\r\n");
  EXPECT_EQ(ReadFileBytes(Path(config_txt::kTxtFile)), txt);

  // An existing Config.bat gets its section line; with the check box clear the fields are
  // written as they stand.
  WriteFileBytes(Path(config_txt::kBatFile), "rem clock\nSET rtcHour= 1 ;\n");
  form().TimeCheckBox->setChecked(false);
  form().rtcHourEdit->SetNumber(7);
  clock().SetLocalTime({2031, 1, 1, 9, 9, 9});
  Click("ConfigTxtSaveTimeButton");
  EXPECT_EQ(ReadFileBytes(Path(config_txt::kBatFile)),
            "[Config]\r\nrem clock\r\nSET rtcHour= 7 ;\r\nSET rtcYear= 31 ;\r\n"
            "SET rtcMonth= 12 ;\r\nSET rtcDay= 25 ;\r\nSET rtcMinute= 58 ;\r\n");
  EXPECT_EQ(ReadFileBytes(Path(config_txt::kTxtFile)), txt);
}

TEST_F(ConfigTxtTabTest, AFolderThatCannotBeCreatedIsReportedWithPathAndReason) {
  // A regular file stands where the settings folder should be, so creating the folder fails.
  WriteFileBytes((dir_.path() / config_txt::kFolder).string(), "not a folder");
  const QString folder =
      QDir::toNativeSeparators(QString::fromStdString((dir_.path() / "Config").string()));
  struct Case {
    const char* button;
    size_t boxes;  // the save says first that the file is missing
  } cases[] = {{"ConfigTxtSaveButton", 2}, {"ConfigTxtSaveTimeButton", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    dialogs().Clear();
    Click(c.button);
    ASSERT_EQ(dialogs().boxes().size(), c.boxes);
    const auto box = dialogs().boxes().back();
    EXPECT_EQ(box.icon, platform::Icon::kError);
    EXPECT_TRUE(box.text.starts_with(
        QString::fromUtf8("Не удалось создать папку %1: ").arg(folder).toStdString()))
        << box.text;
    // The message ends with the system's reason for the failed creation.
    EXPECT_TRUE(box.text.ends_with(": Not a directory")) << box.text;
  }
  // The blocking file is left in place.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_.path() / config_txt::kFolder));
}

TEST_F(ConfigTxtTabTest, AFileThatCannotBeRewrittenStopsTheActionWithItsPath) {
  // A folder in place of Config.txt: it is not the file, so the save wants to create it and
  // the write fails.
  std::filesystem::create_directories(Path(config_txt::kTxtFile));
  SetEnglishMode(true);
  Click("ConfigTxtSaveButton");
  // The first box is the missing-file notice and the last one is the write error, which names the
  // file's path.
  ASSERT_EQ(dialogs().boxes().size(), 2u);
  EXPECT_TRUE(dialogs().LastText().starts_with(
      ("Could not write the file " + ShownPath(config_txt::kTxtFile) + ": ").toStdString()))
      << dialogs().LastText();
}

TEST_F(ConfigTxtTabTest, GarbageFilesReadWithoutCrashAndKeepTheirLines) {
  // A 16-byte file of control and broken bytes, a SleepTime value of 300000 digits, and 1 MiB of
  // 'z'.
  const std::string inputs[] = {
      std::string("\0\1\2\xFF\xFE[Config\r\r=\n=;;", 16),
      "[config]\r\nSET SleepTime=" + std::string(300000, '7'),
      std::string(1 << 20, 'z'),
  };
  for (const std::string& input : inputs) {
    dialogs().Clear();
    WriteTxt(input);
    Click("ConfigTxtReadButton");
    // The selectors find no number: the read stops with the conversion message.
    ASSERT_EQ(dialogs().boxes().size(), 1u);
    EXPECT_NE(dialogs().LastText().find("'"), std::string::npos);
    // The message stays under 200 characters, even when the text it quotes comes from a
    // 300000-digit value.
    EXPECT_LT(dialogs().LastText().size(), 200u);
    const std::string after_read = ReadFileBytes(Path(config_txt::kTxtFile));
    EXPECT_EQ(after_read.find("EXIT"), std::string::npos);
    // The file is not written: there is no EXIT line and its first five bytes are still there.
    EXPECT_NE(after_read.find(input.substr(0, 5)), std::string::npos);
  }
}

// The fields show the file before the user can change them: a save after the first showing
// keeps what the user set in the file and did not touch here.
TEST_F(ConfigTxtTabTest, TheFirstShowingReadsTheFileSoASaveKeepsUntouchedValues) {
  // Volume is 3 in the file; the fields start at the table's values until the first showing reads
  // the file.
  WriteTxt(FullFile("SET Volume", " 3 ;"));
  form().PageControl1->setCurrentWidget(form().TabSheet5);
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_EQ(form().VolumeComboBox->currentIndex(), 3);
  EXPECT_EQ(form().ConfigTxtFileLabel->text(),
            QString::fromUtf8("Прочитан файл ") + ShownPath(config_txt::kTxtFile));
  form().SleepTimeComboBox->setCurrentIndex(12);
  Click("ConfigTxtSaveButton");
  // Volume was never touched in the tab, yet it saves as 3 because the showing read it in.
  // SleepTime carries the user's change of 12.
  EXPECT_EQ(Saved("SET Volume"), " 3 ;");
  EXPECT_EQ(Saved("SET SleepTime"), " 12 ;");
  EXPECT_EQ(form().ConfigTxtFileLabel->text(),
            QString::fromUtf8("Записан файл ") + ShownPath(config_txt::kTxtFile));

  // Only the first showing reads: the user's changes stay when the tab comes back.
  form().PageControl1->setCurrentWidget(form().TabSheet1);
  // The change to Volume is made while another tab is shown; the next showing must not read the
  // file over it.
  form().VolumeComboBox->setCurrentIndex(0);
  form().PageControl1->setCurrentWidget(form().TabSheet5);
  EXPECT_EQ(form().VolumeComboBox->currentIndex(), 0);
}

TEST_F(ConfigTxtTabTest, AConfigTxtOfAnyFolderIsOpenedReadAndWrittenThere) {
  testing_support::TempDir card;
  const std::string card_txt = (card.path() / "Config.txt").string();
  const std::string card_file = "; card hints\r\n" + FullFile("SET Volume", " 3 ;");
  WriteFileBytes(card_txt, card_file);
  const QString shown_card = QDir::toNativeSeparators(QString::fromStdString(card_txt));
  const QString shown_bat =
      QDir::toNativeSeparators(QString::fromStdString((card.path() / "Config.bat").string()));
  // Shown, the tab names the file it works on (none there yet).
  form().PageControl1->setCurrentWidget(form().TabSheet5);
  EXPECT_EQ(form().ConfigTxtFileLabel->text(),
            QString::fromUtf8("Файл: ") + ShownPath(config_txt::kTxtFile));
  EXPECT_EQ(form().ConfigTxtOpenButton->text(), QString::fromUtf8("Открыть..."));

  // A cancelled picker changes nothing.
  dialogs().QueueFile(std::nullopt);
  Click("ConfigTxtOpenButton");
  EXPECT_TRUE(dialogs().boxes().empty());
  ASSERT_EQ(dialogs().file_requests().size(), 1u);
  EXPECT_EQ(dialogs().file_requests()[0].initial_dir, (dir_.path() / "Config").string());
  EXPECT_EQ(dialogs().file_requests()[0].initial_file, "Config.txt");

  dialogs().QueueFile(card_txt);
  Click("ConfigTxtOpenButton");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_EQ(form().VolumeComboBox->currentIndex(), 3);
  EXPECT_EQ(form().ConfigTxtFileLabel->text(), QString::fromUtf8("Прочитан файл ") + shown_card);
  EXPECT_EQ(ReadFileBytes(card_txt), card_file);  // reading never writes

  // Save, Read and the clock go to the opened file and its folder; the program's stay unmade.
  form().TimeCheckBox->setChecked(false);
  form().AEModeEdit->SetNumber(33);
  Click("ConfigTxtSaveButton");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  const std::string saved = ReadFileBytes(card_txt);
  // rfind with position 0 tests that the file starts with this text. The hint stays above the
  // section line, which was already in the file and is not added twice.
  EXPECT_EQ(saved.rfind("; card hints\r\n[Config]\r\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("SET AEMode= 33 ;\r\n"), std::string::npos);
  EXPECT_NE(saved.find("SET Volume= 3 ;\r\n"), std::string::npos);
  EXPECT_NE(saved.find("EXIT=1;\r\n"), std::string::npos);
  EXPECT_EQ(form().ConfigTxtFileLabel->text(), QString::fromUtf8("Записан файл ") + shown_card);
  // The clock-only save writes Config.bat next to the opened file, and the label then names that
  // Config.bat.
  Click("ConfigTxtSaveTimeButton");
  EXPECT_EQ(
      ReadFileBytes((card.path() / "Config.bat").string()).rfind("[Config]\r\nSET rtcYear=", 0),
      0u);
  EXPECT_EQ(form().ConfigTxtFileLabel->text(), QString::fromUtf8("Записан файл ") + shown_bat);
  WriteFileBytes(card_txt, FullFile("SET AEMode", " 4 ;"));
  Click("ConfigTxtReadButton");
  EXPECT_EQ(form().AEModeEdit->FieldText(), QStringLiteral("4"));
  // Every action went to the card's folder; the program's settings folder was never created.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / config_txt::kFolder));

  // The label follows a language switch.
  form().LanguageButtonClick();
  EXPECT_EQ(form().ConfigTxtFileLabel->text(), QStringLiteral("Read from ") + shown_card);
  EXPECT_EQ(form().ConfigTxtSaveToButton->text(), QStringLiteral("Write to a folder..."));
  form().LanguageButtonClick();
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
}

TEST_F(ConfigTxtTabTest, AMissingPickedFileIsNamedAndTheTabKeepsItsFile) {
  testing_support::TempDir card;
  const std::string missing = (card.path() / "Config.txt").string();
  // The picked Config.txt does not exist, so the open reports it and the tab keeps its file.
  dialogs().QueueFile(missing);
  Click("ConfigTxtOpenButton");
  EXPECT_EQ(dialogs().LastText(), (QString::fromUtf8("Файл ") +
                                   QDir::toNativeSeparators(QString::fromStdString(missing)) +
                                   QString::fromUtf8(" не найден"))
                                      .toStdString());
  dialogs().Clear();
  form().TimeCheckBox->setChecked(false);
  // The save goes to the program's file. Its only box is the missing-file notice, and the picked
  // path is never created.
  Click("ConfigTxtSaveButton");  // still the program's file: said missing, then made
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find(ShownPath(config_txt::kTxtFile).toStdString()),
            std::string::npos);
  EXPECT_EQ(Saved("EXIT"), "1;");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(ConfigTxtTabTest, WriteToAFolderMakesItsConfigTxtTheTabsFile) {
  testing_support::TempDir card;
  const std::string card_txt = (card.path() / "Config.txt").string();
  const QString shown_card = QDir::toNativeSeparators(QString::fromStdString(card_txt));
  form().TimeCheckBox->setChecked(false);
  // A cancelled folder pick writes nothing and shows no box.
  dialogs().QueueFolder(std::nullopt);
  Click("ConfigTxtSaveToButton");
  EXPECT_TRUE(dialogs().boxes().empty());
  EXPECT_FALSE(std::filesystem::exists(card_txt));

  SetEnglishMode(true);
  form().FrameRateComboBox->setCurrentIndex(1);
  dialogs().QueueFolder(card.path().string());
  // The folder has no Config.txt, so the missing-file notice comes first. The file is then written
  // with the fields as they stand, year 11 because the box is clear, and becomes the tab's file.
  Click("ConfigTxtSaveToButton");
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_EQ(
      dialogs().LastText(),
      ("File " + shown_card + " not found\nThis will create a new settings file without hints.")
          .toStdString());
  const std::string saved = ReadFileBytes(card_txt);
  EXPECT_EQ(saved.rfind("[Config]\r\nSET rtcYear= 11 ;\r\n", 0), 0u) << saved;
  EXPECT_NE(saved.find("SET FrameRate= 1 ;\r\n"), std::string::npos);
  EXPECT_EQ(form().ConfigTxtFileLabel->text(), QStringLiteral("Written to ") + shown_card);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / config_txt::kFolder));

  // The next save goes to the same file, with nothing to say about it.
  dialogs().Clear();
  form().FrameRateComboBox->setCurrentIndex(0);
  // A plain save now goes to the card file. It shows no box because the file exists.
  Click("ConfigTxtSaveButton");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_NE(ReadFileBytes(card_txt).find("SET FrameRate= 0 ;\r\n"), std::string::npos);
  // A folder that cannot be written is named and the tab keeps the file it had.
  const std::string gone = (card.path() / "gone").string();
  dialogs().QueueFolder(gone);
  Click("ConfigTxtSaveToButton");
  EXPECT_NE(dialogs().LastText().find("Could not write the file "), std::string::npos)
      << dialogs().LastText();
  EXPECT_EQ(form().ConfigTxtFileLabel->text(), QStringLiteral("Written to ") + shown_card);
}

TEST_F(ConfigTxtTabTest, LinksOpenTheirAddressesAndMerovLabelHighlights) {
  // The help button and the MerovLabel click open their addresses in this order, one each. The
  // site label shows its address as text.
  Click("ConfigTxtHelpButton");
  form().MerovLabelClick();
  ASSERT_EQ(shell().opened.size(), 2u);
  EXPECT_EQ(shell().opened[0], addresses::kConfigTxtReference);
  EXPECT_EQ(shell().opened[1], addresses::kThanksProfile);
  EXPECT_EQ(form().ConfigTxtSiteLabel->text(),
            QString::fromLatin1(addresses::kAlternativeFirmwareSite));
  // Hovering underlines the label in red. Leaving removes the underline and turns it blue, and the
  // text stays bold.
  form().MerovLabelMouseEnter();
  EXPECT_TRUE(form().MerovLabel->font().underline());
  EXPECT_TRUE(form().MerovLabel->styleSheet().contains(QStringLiteral("red")));
  form().MerovLabelMouseLeave();
  EXPECT_FALSE(form().MerovLabel->font().underline());
  EXPECT_TRUE(form().MerovLabel->font().bold());
  EXPECT_TRUE(form().MerovLabel->styleSheet().contains(QStringLiteral("blue")));
}

}  // namespace
