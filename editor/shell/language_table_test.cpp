/*
 * Checks the key grammar against valid and invalid samples and the listing functions against a
 * small inline table. It then checks the two repository tables: the same sections and keys in one
 * fixed application order, Windows-1251 text with CRLF line ends, exact "key = value" lines with a
 * blank line before each later section, and chosen values read back through the INI reader.
 * kTables records which file ends with a final CRLF.
 */
#include "editor/shell/language_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ini/ini_file.h"
#include "common/text/cp1251.h"
#include "testing/temp_dir.h"

namespace {

using language::KeyForm;
using language::ListEntries;
using language::ListSections;
using language::ParseTableKey;

// For rows with valid false the form, control and item fields are never read.
struct KeyCase {
  const char* key;
  bool valid;
  KeyForm form;
  const char* control;
  int item;
};

TEST(LanguageTableKeys, EachFormNamesItsControlAndItem) {
  const KeyCase cases[] = {
      {"GroupBox1", true, KeyForm::kControl, "GroupBox1", -1},
      {"A_RecDstm_PauseLabel", true, KeyForm::kControl, "A_RecDstm_PauseLabel", -1},
      {"ComboBox1-0", true, KeyForm::kSearchTypeItem, "ComboBox1", 0},
      {"ComboBox1-2", true, KeyForm::kSearchTypeItem, "ComboBox1", 2},
      {"VolumeComboBox.Items[3]", true, KeyForm::kSelectorItem, "VolumeComboBox", 3},
      {"AWBModeComboBox.Items[12]", true, KeyForm::kSelectorItem, "AWBModeComboBox", 12},
      // A selector named ComboBox1... is still the item form when it says .Items[N].
      {"ComboBox10.Items[1]", true, KeyForm::kSelectorItem, "ComboBox10", 1},
      {"ComboBox10", true, KeyForm::kControl, "ComboBox10", -1},
      {"", false, KeyForm::kControl, "", -1},
      {"ComboBox1-", false, KeyForm::kControl, "", -1},
      {"ComboBox1-x", false, KeyForm::kControl, "", -1},
      {"ComboBox1--1", false, KeyForm::kControl, "", -1},
      {"VolumeComboBox.Items[]", false, KeyForm::kControl, "", -1},
      {"VolumeComboBox.Items[-1]", false, KeyForm::kControl, "", -1},
      {"VolumeComboBox.Items[1", false, KeyForm::kControl, "", -1},
      {".Items[1]", false, KeyForm::kControl, "", -1},
      {"Group Box", false, KeyForm::kControl, "", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // ASSERT ends the whole test at the first key whose validity is wrong. Field checks run only
    // for keys that parse.
    auto key = ParseTableKey(c.key);
    ASSERT_EQ(key.has_value(), c.valid);
    if (!key) continue;
    EXPECT_EQ(key->form, c.form);
    EXPECT_EQ(key->control, c.control);
    EXPECT_EQ(key->item, c.item);
  }
}

TEST(LanguageTableKeys, EntriesKeepTheirSectionOrderAndTrimmedValues) {
  // Covers CRLF endings, an empty section, a value containing '=', spaces around a value, a line
  // without '=' that is skipped, and a last line "Z=" with no line end, which yields an empty
  // value.
  const std::string table =
      "[A]\r\nX = 1=one\r\n\r\n[Empty]\r\n\r\n[B]\r\nY =  two words  \r\nnot an entry\r\nZ=";
  auto entries = ListEntries(table);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].section, "A");
  EXPECT_EQ(entries[0].key, "X");
  EXPECT_EQ(entries[0].value, "1=one");
  EXPECT_EQ(entries[1].section, "B");
  EXPECT_EQ(entries[1].value, "two words");
  EXPECT_EQ(entries[2].key, "Z");
  EXPECT_EQ(entries[2].value, "");
  // Empty is listed although it has no entries.
  EXPECT_EQ(ListSections(table), (std::vector<std::string>{"A", "Empty", "B"}));
}

// The two tables as the program carries them.
struct Table {
  const char* file;
  // True when the file ends with CRLF: English does not, Russian does.
  bool final_line_end;
};
const Table kTables[] = {{"English.ini", false}, {"Rusian.ini", true}};

std::string TablePath(const char* file) { return std::string(LANGUAGE_TABLE_DIR "/") + file; }

// A missing file fails through EXPECT and returns empty content, so the checks that follow report
// against it instead of crashing.
std::string LoadTable(const char* file) {
  auto bytes = ini::ReadWholeFile(TablePath(file));
  EXPECT_TRUE(bytes.has_value()) << TablePath(file);
  return bytes.value_or("");
}

struct SectionKeys {
  const char* section;
  std::vector<const char*> keys;
};

// The sections and keys in the order in which a switch applies them.
const std::vector<SectionKeys>& ExpectedLayout() {
  // Sections and their keys in the order a switch applies them. GroupBox3 has no keys, and Disk
  // and Window list controls the other sections leave out.
  static const std::vector<SectionKeys> layout = {
      {"GroupBox1", {"GroupBox1", "Label10", "Label11", "BackupCheckBox"}},
      {"GroupBox2",
       {"GroupBox2", "Label1", "Button20", "Button21", "Label43", "ComboBox1-0", "ComboBox1-1",
        "ComboBox1-2", "Label36", "Button4", "Label42", "Label2", "Button1", "Button2", "Button3",
        "Button6"}},
      {"GroupBox3", {}},
      {"GroupBox4", {"GroupBox4", "FpsButtonSelect", "FpsButtonRead", "FpsButtonWrite"}},
      {"GroupBox5",
       {"GroupBox5", "ResolutionButtonSelect", "ResolutionButtonRead", "ResolutionButtonWrite"}},
      {"GroupBox6",
       {"GroupBox6", "InfoFWButtonCRC32", "InfoFWButtonSize", "InfoFWButtonSensor",
        "InfoFWButtonVersion", "InfoFWButtonUpdate", "InfoFWButtonCopy", "InfoFWLabelVer",
        "InfoFWLabelDate", "InfoFWLabelTime", "InfoFWLabelVer2"}},
      {"GroupBox7",
       {"GroupBox7", "RotationButtonSelect", "RotationButton0", "RotationButtonRead",
        "RotationButtonWrite"}},
      {"GroupBox8",
       {"GroupBox8", "ExpositionButtonSelect", "ExpositionButton0", "ExpositionButtonRead",
        "ExpositionButtonWrite"}},
      {"GroupBox9",
       {"GroupBox9", "BrightLabelLight", "BrightLabelDark", "BrightButtonRead",
        "BrightButtonWrite"}},
      {"GroupBox10",
       {"GroupBox10", "InfoFunLabelResolution", "InfoFunLabelFps", "InfoFunLabelRotation",
        "InfoFunLabelExposition", "InfoFunLabelBright", "InfoFunButtonUpdate"}},
      {"Global",
       {"Button33", "Button34", "Button12", "Label24", "TabSheet1", "TabSheet2", "TabSheet3",
        "TabSheet4"}},
      {"About", {"SiteLabel", "ForumLabel", "AboutInfoLabel", "AboutExitButton"}},
      {"udfbin",
       {"GroupBox11", "UdfLabel1", "UdfFile1Label", "UdfOffsetLabel", "UdfByteLabel",
        "UdfFile2Label", "UdfCopyByteEdit", "CopyButton", "Copy2Button", "UdfFileShowCheckBox",
        "UdfDelTempCheckBox", "UdfClearButton", "CopyTempButton", "CopyTemp2Button",
        "UdfHelpButton", "UdfExitButton"}},
      {"Config.TXT",
       {"GroupBox16", "SleepTimeLabel", "SleepTimeComboBox.Items[0]", "VideoSizeLabel",
        "StampModeLabel", "StampModeComboBox.Items[0]", "StampModeComboBox.Items[1]",
        "StampModeComboBox.Items[2]", "AEMeteringLabel", "AEMeteringComboBox.Items[0]",
        "AEMeteringComboBox.Items[1]", "AEMeteringComboBox.Items[2]", "AEModeLabel", "AWBModeLabel",
        "AWBModeComboBox.Items[0]", "AWBModeComboBox.Items[1]", "AWBModeComboBox.Items[2]",
        "AWBModeComboBox.Items[3]", "AWBModeComboBox.Items[4]", "FrameRateLabel",
        "FrameRateComboBox.Items[0]", "FrameRateComboBox.Items[1]", "AudSampleRateLabel",
        "VidRecAudFmtLabel", "AudRecAudFmtLabel", "AudioRecFreqLabel", "VolumeLabel",
        "VolumeComboBox.Items[0]", "VolumeComboBox.Items[1]", "VolumeComboBox.Items[2]",
        "VolumeComboBox.Items[3]", "GroupBox13", "rtcDayLabel", "rtcMonthLabel", "rtcYearLabel",
        "rtcHourLabel", "rtcMinuteLabel", "TimeUpdateButton", "TimeCheckBox", "GroupBox14",
        "ACRecDstm_RecLabel", "ACRecDstm_PauseLabel", "ACRecDstm_StartLabel", "ACRecDstm_SizeLabel",
        "ACRecDstm_DFileLabel", "ACRecDstm_DFileComboBox.Items[0]",
        "ACRecDstm_DFileComboBox.Items[1]", "ACRecDstm_ReMountLabel", "GroupBox15",
        "VCRecDstm_RecLabel", "VCRecDstm_PauseLabel", "VCRecDstm_StartLabel", "VCRecDstm_SizeLabel",
        "VCRecDstm_DFileLabel", "VCRecDstm_DFileComboBox.Items[0]",
        "VCRecDstm_DFileComboBox.Items[1]", "VCRecDstm_ReMountLabel", "GroupBox17",
        "A_RecDstm_PauseLabel", "A_RecDstm_StartLabel", "A_RecDstm_SizeLabel",
        "A_RecDstm_DFileLabel", "A_RecDstm_DFileComboBox.Items[0]",
        "A_RecDstm_DFileComboBox.Items[1]", "A_RecDstm_ReMountLabel", "GroupBox18",
        "V_RecDstm_PauseLabel", "V_RecDstm_StartLabel", "V_RecDstm_SizeLabel",
        "V_RecDstm_DFileLabel", "V_RecDstm_DFileComboBox.Items[0]",
        "V_RecDstm_DFileComboBox.Items[1]", "V_RecDstm_ReMountLabel", "GroupBox19",
        "MaxFilesOfDirLabel", "MaxDirOfCardLabel", "GroupBox20", "CurrMode_BATLabel",
        "CurrMode_BATComboBox.Items[0]", "CurrMode_BATComboBox.Items[1]",
        // items 2 and 3 relabelled like those of the charger selector
        "CurrMode_BATComboBox.Items[2]", "CurrMode_BATComboBox.Items[3]", "CurrMode_CHGLabel",
        "CurrMode_CHGComboBox.Items[0]", "CurrMode_CHGComboBox.Items[1]",
        "CurrMode_CHGComboBox.Items[2]", "CurrMode_CHGComboBox.Items[3]", "CurrMode_USBLabel",
        "CurrMode_USBComboBox.Items[0]", "CurrMode_USBComboBox.Items[1]", "GroupBox22",
        "AEnRecBatInValidLabel", "AEnRecBatInValidComboBox.Items[0]",
        "AEnRecBatInValidComboBox.Items[1]", "EnLedChgIndLabel", "EnLedChgIndComboBox.Items[0]",
        "EnLedChgIndComboBox.Items[1]", "GroupBox21", "EnPrintMsgLabel", "PrjDbgModeLabel",
        "MerovLabel", "ConfigTxtSaveTimeButton", "ConfigTxtHelpButton", "ConfigTxtSaveButton",
        "ConfigTxtReadButton", "ConfigTxtExitButton"}},
      // Controls the tables above leave out: the disk tools tab, then the rest of the window.
      {"Disk",
       {"TabSheet6", "GroupBox23", "Label6", "Button9", "GroupBox25", "CheckBox1", "CheckBox2",
        "CheckBox3", "CheckBox4", "Button7", "GroupBox24", "ComboBox2.Items[0]",
        "ComboBox3.Items[0]", "CheckBox6", "CheckBox5", "CheckBox7", "Button10", "Button8"}},
      {"Window",
       {"FindNextButton", "HelpExitButton", "UdfOffset1Label", "ValueListEditor2.Items[0]",
        "ValueListEditor2.Items[1]", "VideoSizeComboBox.Items[0]", "VideoSizeComboBox.Items[1]",
        "VideoSizeComboBox.Items[2]", "VideoSizeComboBox.Items[3]", "VideoSizeComboBox.Items[4]",
        "EnPrintMsgComboBox.Items[0]", "EnPrintMsgComboBox.Items[1]", "PrjDbgModeComboBox.Items[0]",
        "PrjDbgModeComboBox.Items[1]"}},
  };
  return layout;
}

TEST(LanguageTables, SameSectionsAndKeysInTheSameOrder) {
  std::vector<std::string> sections;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& s : ExpectedLayout()) {
    sections.emplace_back(s.section);
    for (const char* k : s.keys) expected.emplace_back(s.section, k);
  }
  // Guards the layout itself: adding or dropping a key here without updating the count fails
  // before any table is compared.
  ASSERT_EQ(expected.size(), 227u);
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.file);
    const std::string bytes = LoadTable(t.file);
    // The empty GroupBox3 section must be present in both files.
    EXPECT_EQ(ListSections(bytes), sections);
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& e : ListEntries(bytes)) {
      actual.emplace_back(e.section, e.key);
      // Every key must parse and every value must be non-empty.
      EXPECT_TRUE(ParseTableKey(e.key).has_value()) << e.key;
      EXPECT_FALSE(e.value.empty()) << e.key << " would blank its control";
    }
    EXPECT_EQ(actual, expected);
  }
}

TEST(LanguageTables, Windows1251WithCrLfAndKeyBlankEqualsBlankValue) {
  for (const auto& t : kTables) {
    SCOPED_TRACE(t.file);
    const std::string bytes = LoadTable(t.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find('\x98'), std::string::npos) << "0x98 has no character";
    // Converting to UTF-8 and back must return the same bytes, which shows every byte has a
    // Windows-1251 character.
    EXPECT_EQ(text::Utf8ToCp1251(text::Cp1251ToUtf8(bytes)), bytes);
    // CR only directly before LF, LF only directly after CR, and no other byte below 0x20.
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = bytes[i];
      if (c == '\r') {
        ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
      } else if (c == '\n') {
        ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
      } else {
        ASSERT_GE(c, 0x20) << "control byte at " << i;
      }
    }
    const bool ends_with_crlf =
        bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0;
    // Compared with the flag in kTables.
    EXPECT_EQ(ends_with_crlf, t.final_line_end);

    // Entry lines read "key = value"; an empty line stands before every section but the first.
    size_t pos = 0;
    std::string previous;
    bool first_section = true;
    while (pos < bytes.size()) {
      // Lines are split on CRLF. The last line, which may lack one, ends at the file's end.
      size_t end = bytes.find("\r\n", pos);
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(pos, end - pos);
      pos = end + 2;
      if (ini::SectionName(line)) {
        // The line before each section header must be empty, except for the first header.
        EXPECT_TRUE(first_section || previous.empty()) << line;
        first_section = false;
      } else if (!line.empty()) {
        auto entry = ini::ParseEntry(line);
        ASSERT_TRUE(entry.has_value()) << line;
        // Rebuilding the line from the parsed key and value catches missing or doubled spaces
        // around '='.
        EXPECT_EQ(line, std::string(entry->key) + " = " + std::string(entry->value));
      }
      previous = line;
    }
  }
}

struct ValueRow {
  const char* section;
  const char* key;
  const char* english;
  const char* russian;
};

// Read back the way a switch reads them: through the INI reader, one entry at a time.
TEST(LanguageTables, GroupTabAndSelectorValues) {
  // Looked up by section and key with "<missing>" as the default, so an absent key cannot match an
  // expected empty text. The UTF-8 expectations are converted to Windows-1251 before comparing.
  const ValueRow rows[] = {
      {"GroupBox1", "GroupBox1", "window changes", "Окно изменений"},
      {"GroupBox2", "GroupBox2", "search in file", "Поиск в файле"},
      {"GroupBox2", "ComboBox1-0", "HEX sequence", "HEX - последовательность"},
      {"GroupBox2", "ComboBox1-1", "The text is case sensitive", "Текст с учетом регистра"},
      {"GroupBox2", "ComboBox1-2", "Case-insensitive text", "Текст без учета регистра"},
      {"GroupBox4", "GroupBox4", "FPS", "FPS"},
      {"GroupBox5", "GroupBox5", "video resolution", "Разрешение видео"},
      {"GroupBox6", "GroupBox6", "information about firmware", "Информация о прошивке"},
      {"GroupBox7", "GroupBox7", "upside down and mirrored video",
       "Перевернутое и зеркальное видео"},
      {"GroupBox8", "GroupBox8", "Exposure", "Экспозиция"},
      {"GroupBox9", "GroupBox9", "Brightness", "Яркость"},
      {"GroupBox10", "GroupBox10", "Information about functions", "Информация о функциях"},
      {"Global", "TabSheet1", "Search a file", "Поиск в файле"},
      {"Global", "TabSheet2", "Help", "Помощь"},
      {"Global", "TabSheet3", "About the program", "О программе"},
      {"Global", "TabSheet4", "Settings (Udf .bin)", "Настройки(Udf.bin)"},
      {"udfbin", "GroupBox11", "temp.bin firmware file.", "Файл прошивки  temp.bin"},
      {"Config.TXT", "GroupBox16", "Main", "Главное"},
      {"Config.TXT", "SleepTimeComboBox.Items[0]", "0=Off", "0=Выкл"},
      {"Config.TXT", "StampModeComboBox.Items[0]", "0=Off", "0=Нет"},
      {"Config.TXT", "StampModeComboBox.Items[1]", "1=Date", "1=Дата"},
      {"Config.TXT", "StampModeComboBox.Items[2]", "2=Date&Time", "2=Дата и Время"},
      {"Config.TXT", "AEMeteringComboBox.Items[0]", "0=Center", "0=цент"},
      {"Config.TXT", "AEMeteringComboBox.Items[1]", "1=Multi", "1=мульти"},
      {"Config.TXT", "AEMeteringComboBox.Items[2]", "2=Spot", "2=точечный"},
      {"Config.TXT", "AWBModeComboBox.Items[0]", "0=Auto", "0=авто"},
      {"Config.TXT", "AWBModeComboBox.Items[1]", "1=Daylight", "1=солнце"},
      {"Config.TXT", "AWBModeComboBox.Items[2]", "2=Cloudy", "2=облачно"},
      {"Config.TXT", "AWBModeComboBox.Items[3]", "3=Fluorescent", "3=ЛДС"},
      {"Config.TXT", "AWBModeComboBox.Items[4]", "4=Tungsten", "4=вольфрам"},
      {"Config.TXT", "FrameRateComboBox.Items[0]", "0=High(30fps)", "0=Высокая(30fps)"},
      {"Config.TXT", "FrameRateComboBox.Items[1]", "1=Low(15fps)", "1=Низкая(15fps)"},
      {"Config.TXT", "VolumeComboBox.Items[0]", "0=Off", "0=Нет"},
      {"Config.TXT", "VolumeComboBox.Items[1]", "1=quiet", "1=тихо"},
      {"Config.TXT", "VolumeComboBox.Items[2]", "2=medium", "2=средне"},
      {"Config.TXT", "VolumeComboBox.Items[3]", "3=loud", "3=громко"},
      {"Config.TXT", "GroupBox13", "Date&Time", "Дата и Время"},
      {"Config.TXT", "GroupBox14", "Loop. Audio", "Цикл. Аудио"},
      {"Config.TXT", "ACRecDstm_DFileComboBox.Items[0]", "0=No", "0=Нет"},
      {"Config.TXT", "ACRecDstm_DFileComboBox.Items[1]", "1=Yes", "1=Да"},
      {"Config.TXT", "GroupBox15", "Loop. Video", "Цикл. Видео"},
      {"Config.TXT", "VCRecDstm_DFileComboBox.Items[0]", "0=No", "0=Нет"},
      {"Config.TXT", "VCRecDstm_DFileComboBox.Items[1]", "1=Yes", "1=Да"},
      {"Config.TXT", "GroupBox17", "Audio", "Аудио"},
      {"Config.TXT", "A_RecDstm_DFileComboBox.Items[0]", "0=No", "0=Нет"},
      {"Config.TXT", "A_RecDstm_DFileComboBox.Items[1]", "1=Yes", "1=Да"},
      {"Config.TXT", "GroupBox18", "Video", "Видео"},
      {"Config.TXT", "V_RecDstm_DFileComboBox.Items[0]", "0=No", "0=Нет"},
      {"Config.TXT", "V_RecDstm_DFileComboBox.Items[1]", "1=Yes", "1=Да"},
      {"Config.TXT", "GroupBox19", "configure the number of", "Настройки количества"},
      // The Russian table restores the caption the window starts with.
      {"Config.TXT", "GroupBox20", "install mode if no button Mode",
       "Установка режимов если нет кнопки"},
      {"Config.TXT", "CurrMode_BATComboBox.Items[0]", "0=Video", "0=Видео"},
      {"Config.TXT", "CurrMode_BATComboBox.Items[1]", "1=Audio", "1=Аудио"},
      {"Config.TXT", "CurrMode_BATComboBox.Items[2]", "2=Loop. Video", "2=Видео Цикл"},
      {"Config.TXT", "CurrMode_BATComboBox.Items[3]", "3=Loop. Audio", "3=Аудио Цикл"},
      {"Config.TXT", "CurrMode_CHGComboBox.Items[0]", "0=Video", "0=Видео"},
      {"Config.TXT", "CurrMode_CHGComboBox.Items[1]", "1=Audio", "1=Аудио"},
      {"Config.TXT", "CurrMode_CHGComboBox.Items[2]", "2=Loop. Video", "2=Видео Цикл"},
      {"Config.TXT", "CurrMode_CHGComboBox.Items[3]", "3=Loop. Audio", "3=Аудио Цикл"},
      {"Config.TXT", "CurrMode_USBComboBox.Items[0]", "0=Drive", "0=Диск"},
      {"Config.TXT", "CurrMode_USBComboBox.Items[1]", "1=Camera", "1=Камера"},
      {"Config.TXT", "GroupBox22", "Configure battery", "Настройки батареи"},
      {"Config.TXT", "AEnRecBatInValidComboBox.Items[0]", "0=No", "0=Нет"},
      {"Config.TXT", "AEnRecBatInValidComboBox.Items[1]", "1=Yes", "1=Да"},
      {"Config.TXT", "EnLedChgIndComboBox.Items[0]", "0=No", "0=Нет"},
      {"Config.TXT", "EnLedChgIndComboBox.Items[1]", "1=Yes", "1=Да"},
      {"Config.TXT", "GroupBox21", "System", "Системные"},
      // The Russian table holds the start-up captions, colons included.
      {"GroupBox1", "Label10", "Read bytes", "Прочитанные байты:"},
      {"GroupBox2", "Label1", "File", "Файл:"},
      {"GroupBox6", "InfoFWButtonCRC32", "CRC32", "CRC32:"},
      {"GroupBox10", "InfoFunLabelResolution", "Resolution", "Разрешение:"},
      {"udfbin", "UdfByteLabel", "Bytes", "Количество байт:"},
      {"Disk", "TabSheet6", "Disk tools", "Дополнительно"},
      {"Disk", "ComboBox2.Items[0]", "file system type", "тип файловой системы"},
      {"Window", "ValueListEditor2.Items[1]", "Description", "Описание"},
      {"Window", "VideoSizeComboBox.Items[0]", "0=1280x720", "0=1280х720"},
      {"Global", "Button33", "Check for updates", "Проверить обновление"},
      {"Global", "Button34", "Restart", "Перезапуск"},
  };
  // SCOPED_TRACE labels each failure with the section and key of its row.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.section) + " " + r.key);
    EXPECT_EQ(ini::GetProfileString(TablePath("English.ini"), r.section, r.key, "<missing>"),
              text::Utf8ToCp1251(r.english));
    EXPECT_EQ(ini::GetProfileString(TablePath("Rusian.ini"), r.section, r.key, "<missing>"),
              text::Utf8ToCp1251(r.russian));
  }
}

TEST(LanguageTables, NoTrailingColonInTheEnglishChangeSearchAndInformationGroups) {
  // Only kTables[0], the English table, is checked. In the four sections named, no value may end
  // with ':'.
  for (const auto& t : {kTables[0]}) {
    for (const auto& e : ListEntries(LoadTable(t.file))) {
      if (e.section == "GroupBox1" || e.section == "GroupBox2" || e.section == "GroupBox6" ||
          e.section == "GroupBox10") {
        EXPECT_NE(e.value.back(), ':') << t.file << " " << e.key;
      }
    }
  }
}

}  // namespace
