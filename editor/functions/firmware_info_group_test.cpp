/*
 * Drives the firmware information group through EditorFixture. Each test writes a sample or filler
 * image into a temporary folder and names it, either in Edit8 or through a queued file dialog
 * answer. It then clicks buttons by object name and checks the four boxes, the message log, error
 * boxes, dialog requests and the clipboard. Expected CRC-32 text comes from zlib's crc32 as an
 * independent reference. The fixture restores the working directory, because opening through
 * Button24 moves it to the chosen file's folder.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>

#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

using testing_support::EditorFixture;
using testing_support::TempDir;

// Decodes UTF-8 literals so Cyrillic expectations compare equal with the boxes' QString text.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

class FirmwareInfo : public EditorFixture {
 protected:
  // saved_dir_ is declared first, so it is captured before any test can change the directory.
  FirmwareInfo() : saved_dir_(QDir::currentPath()) {
    firmware_ = sample::MakeSampleFirmware();
    file_ = dir_.Write("sample.bin", firmware_.bytes);
  }
  // Undoes the directory change that Button24 makes, so later tests start from the same place.
  ~FirmwareInfo() override { QDir::setCurrent(saved_dir_); }

  // zlib's value as eight uppercase hex digits, zero-padded: 0x1234 gives "00001234", the same
  // form as the CRC-32 box.
  QString ZlibCrc(const std::string& bytes) {
    const auto crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return QStringLiteral("%1")
        .arg(static_cast<qulonglong>(crc), 8, 16, QLatin1Char('0'))
        .toUpper();
  }
  // An image of filler with only the given pieces placed.
  std::string Image(std::initializer_list<std::pair<size_t, std::string>> pieces) {
    // 200000 bytes of 0x11 contain no marker; each piece overwrites bytes in place at its offset.
    std::string image(200000, '\x11');
    for (const auto& [at, bytes] : pieces) image.replace(at, bytes.size(), bytes);
    return image;
  }

  QString saved_dir_;
  TempDir dir_;
  sample::SampleFirmware firmware_;
  std::string file_;
};

TEST_F(FirmwareInfo, OpeningTheSampleFillsEveryBoxAndTheSettingsFile) {
  // Runs once per language, so both message texts and size texts are checked.
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    // Cleared so Messages counts only what this open adds.
    form().Memo2->clear();
    // The queued path answers the next file picker that Button24 opens.
    dialogs().QueueFile(file_);
    Click("Button24");
    EXPECT_EQ(form().Edit8->text(), Q(file_));
    EXPECT_EQ(form().UdfFile1Edit->text(), Q(file_));
    EXPECT_EQ(form().InfoFWEditCRC32->text(), ZlibCrc(firmware_.bytes));
    EXPECT_EQ(form().InfoFWEditSize->text(),
              english ? U("1024 KB (1048576 byte)") : U("1024 КБ (1048576 байт)"));
    EXPECT_EQ(form().InfoFWEditSensor->text(), Q(firmware_.layout.sensor_text));
    EXPECT_EQ(form().InfoFWEditVersion->text(), Q(firmware_.layout.version_text));
    // The firmware information adds nothing; the function refresh adds its five reads.
    const QStringList lines = Messages();
    // Exactly five lines, all from the function refresh; the firmware boxes add none.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(english ? U("Read successfully.") : U("Прочитано удачно.")));
    EXPECT_TRUE(dialogs().boxes().empty());
  }
  // The picker starts in the program's folder with the firmware filters; the current directory
  // follows the chosen file.
  const auto requests = dialogs().file_requests();
  // One picker request per loop iteration.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].initial_dir, form().ProgramDir().toStdString());
  ASSERT_EQ(requests[0].filters.size(), 3u);
  EXPECT_EQ(requests[0].filters[0].second, "*.bin");
  EXPECT_EQ(QDir::currentPath(), QDir(Q(dir_.path().string())).canonicalPath());
  // The function refresh runs after the firmware information: the last lookup was the
  // brightness signature's, left without blanks in the search field.
  EXPECT_EQ(form().Edit7->text(), QStringLiteral("185383549B55"));
}

TEST_F(FirmwareInfo, CancelledOpenKeepsTheFileAndRefreshesOnlyWhenOneIsNamed) {
  // nullopt stands for the user cancelling the picker.
  dialogs().QueueFile(std::nullopt);
  Click("Button24");
  EXPECT_TRUE(form().Edit8->text().isEmpty());
  EXPECT_TRUE(form().InfoFWEditCRC32->text().isEmpty());
  // No firmware refresh; the function refresh reports the missing file once per function.
  EXPECT_EQ(Messages(), QStringList(5, U("Выберите файл")));

  // With a file already named, a cancelled picker still refreshes the firmware boxes from it.
  form().Edit8->setText(Q(file_));
  dialogs().QueueFile(std::nullopt);
  Click("Button24");
  EXPECT_EQ(form().Edit8->text(), Q(file_));
  EXPECT_EQ(form().InfoFWEditCRC32->text(), ZlibCrc(firmware_.bytes));
  EXPECT_EQ(form().UdfFile1Edit->text(), Q(file_));
}

TEST_F(FirmwareInfo, EveryHandlerButTheCopyAsksForAFileOnce) {
  const char* buttons[] = {"InfoFWButtonCRC32", "InfoFWButtonSize", "InfoFWButtonSensor",
                           "InfoFWButtonVersion", "InfoFWButtonUpdate"};
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const char* button : buttons) {
      form().Memo2->clear();
      Click(button);
      // Exactly one message per click, in the active language.
      EXPECT_EQ(Messages(), QStringList{english ? U("Select the file") : U("Выберите файл")})
          << button;
    }
  }
  form().Memo2->clear();
  Click("InfoFWButtonCopy");
  EXPECT_TRUE(Messages().isEmpty());
  // With empty boxes only the prefix and the separators remain.
  EXPECT_EQ(clipboard().Text(), "ZelvoBin: ; ; ; ;");
}

TEST_F(FirmwareInfo, AbsentMarkersSaySoAndTheSecondVersionMarkerIsRead) {
  const std::string version2 = "VERSION - ";
  // 9 + 38 = 47 bytes placed after the second version marker at offset 150000; the explicit length
  // 9 keeps the literal exact.
  const std::string text47 = std::string("2.0.7 ZIL", 9) + std::string(38, 'x');
  const std::string file = dir_.Write("bare.bin", Image({{150000, version2 + text47}}));
  form().Edit8->setText(Q(file));
  SetEnglishMode(true);
  Click("InfoFWButtonUpdate");
  EXPECT_EQ(form().InfoFWEditSensor->text(), QStringLiteral("Sensor marker not found"));
  // The box drops the ZIL letters and keeps the rest of the 47 bytes.
  EXPECT_EQ(form().InfoFWEditVersion->text(), QStringLiteral("2.0.7 ") + QString(38, 'x'));

  // Filler only, so both marker searches fail.
  form().Edit8->setText(Q(dir_.Write("empty-ish.bin", Image({}))));
  SetEnglishMode(false);
  Click("InfoFWButtonUpdate");
  EXPECT_EQ(form().InfoFWEditSensor->text(), U("Маркер сенсора не найден"));
  EXPECT_EQ(form().InfoFWEditVersion->text(), U("Маркер версии не найден"));
  // 200000 / 1024 = 195.3, shown as 195 KB: the kilobytes are truncated.
  EXPECT_EQ(form().InfoFWEditSize->text(), U("195 КБ (200000 байт)"));
}

TEST_F(FirmwareInfo, EmptyFileAndMissingFile) {
  // An empty file: its CRC-32 is ~FFFFFFFF = 0.
  form().Edit8->setText(Q(dir_.Write("empty.bin", "")));
  Click("InfoFWButtonCRC32");
  Click("InfoFWButtonSize");
  EXPECT_EQ(form().InfoFWEditCRC32->text(), QStringLiteral("00000000"));
  EXPECT_EQ(form().InfoFWEditSize->text(), U("0 КБ (0 байт)"));

  // A file that vanished: the CRC-32 box keeps its text and an error box names the file.
  const std::string gone = dir_.File("gone.bin");
  form().Edit8->setText(Q(gone));
  // Update stops at the CRC-32 failure, so one error box appears and no later box changes.
  Click("InfoFWButtonUpdate");
  EXPECT_EQ(form().InfoFWEditCRC32->text(), QStringLiteral("00000000"));
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find(gone), std::string::npos) << dialogs().LastText();
  EXPECT_EQ(dialogs().boxes()[0].icon, platform::Icon::kError);
  // ShowSize clamps a negative size to 0, so the missing file reads as 0 bytes without an error
  // box.
  Click("InfoFWButtonSize");
  EXPECT_EQ(form().InfoFWEditSize->text(), U("0 КБ (0 байт)"));
  // Confirms that the checks above did not create the file.
  EXPECT_FALSE(QFile::exists(Q(gone)));
}

TEST_F(FirmwareInfo, CopyPutsTheFourBoxesOnTheClipboardAsUnicode) {
  form().Edit8->setText(Q(file_));
  Click("InfoFWButtonUpdate");
  Click("InfoFWButtonCopy");
  // Each box is followed by "; " except the last, which ends in ";".
  const QString expected = QStringLiteral("ZelvoBin: ") + ZlibCrc(firmware_.bytes) +
                           U("; 1024 КБ (1048576 байт); ") + Q(firmware_.layout.sensor_text) +
                           QStringLiteral("; ") + Q(firmware_.layout.version_text) +
                           QStringLiteral(";");
  EXPECT_EQ(QString::fromStdString(clipboard().Text()), expected);
  // What the user typed into a box is what is copied.
  form().InfoFWEditSensor->setText(U("Сенсор"));
  Click("InfoFWButtonCopy");
  EXPECT_NE(QString::fromStdString(clipboard().Text()).indexOf(U("; Сенсор; ")), -1);
}

// The four boxes are the user's to edit: what is typed into them is what the copy puts on the
// clipboard.
TEST_F(FirmwareInfo, TheFourBoxesTakeTypedText) {
  // Shown so that focus and key events reach the line edits.
  form().show();
  struct Case {
    const char* box;
    const char* typed;
  };
  const Case cases[] = {{"InfoFWEditCRC32", "CAFE0001"},
                        {"InfoFWEditSize", "1 KB"},
                        {"InfoFWEditSensor", "OV9712"},
                        {"InfoFWEditVersion", "v2"}};
  for (const Case& c : cases) {
    auto* box = Find<QLineEdit>(c.box);
    box->clear();
    box->setFocus();
    // Types each character as a key event, as a user would.
    QTest::keyClicks(box, QString::fromLatin1(c.typed));
    EXPECT_EQ(box->text(), QString::fromLatin1(c.typed)) << c.box;
  }
  Click("InfoFWButtonCopy");
  // The typed texts replace the values in the same four positions.
  EXPECT_EQ(clipboard().Text(), "ZelvoBin: CAFE0001; 1 KB; OV9712; v2;");
}

}  // namespace
