// The settings-block tab driven as a user would, on images built per test; temp.bin is
// resolved against the current folder, which each test points at its own temporary folder.
#include <QDir>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "editor/settings_block/settings_block.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace sb = settings_block;

// Filler, the marker at `m`, the 53-byte block (its byte 0 is the marker's 00), two checksum
// bytes AA BB and filler behind.
std::string ImageWithBlock(size_t m, const std::string& block) {
  std::string image(m, '\x5A');
  image += std::string(9, '\xFF') + block + "\xAA\xBB" + std::string(30, '\x5A');
  return image;
}

std::string BlockOfValue(int value) {
  return std::string(1, '\0') + std::string(sb::kBlockSize - 1, static_cast<char>(value));
}

class SettingsTabTest : public testing_support::EditorFixture {
 protected:
  SettingsTabTest() : saved_cwd_(QDir::currentPath()) {
    QDir::setCurrent(QString::fromStdString(dir_.path().string()));
  }
  ~SettingsTabTest() override { QDir::setCurrent(saved_cwd_); }

  std::string Open(const std::string& image) {
    path_ = dir_.Write("fw.bin", image);
    form().Edit8->setText(QString::fromStdString(path_));
    form().UdfFile1Edit->setText(QString::fromStdString(path_));
    return path_;
  }
  QStringList Log() {
    const QString text = form().UdfMemo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  }
  QLineEdit* Cell(int n) { return form().UdfCopyByteEdits[static_cast<size_t>(n - 1)]; }
  std::string Temp() { return dir_.File("temp.bin"); }
  bool TempExists() { return std::filesystem::exists(Temp()); }

  TempDir dir_;
  QString saved_cwd_;
  std::string path_;
};

TEST_F(SettingsTabTest, RoundTripThroughTempBin) {
  const size_t m = 77;
  std::string block = BlockOfValue(0);
  for (int i = 1; i < sb::kBlockSize; ++i) block[i] = static_cast<char>(i < 40 ? 13 : 0);
  const std::string original = ImageWithBlock(m, block);  // sum 39 * 13 = 507
  Open(original);
  form().UdfFileShowCheckBox->setChecked(true);

  Click("CopyButton");
  EXPECT_EQ(ReadFileBytes(Temp()), block);
  EXPECT_EQ(ReadFileBytes(path_), original);
  EXPECT_EQ(form().UdfOffset1Edit->text(), QString::number(m + 9));
  EXPECT_EQ(form().Edit7->text(), "FFFFFFFFFFFFFFFFFF00");
  EXPECT_EQ(form().Edit6->text(), QString::number(m));
  EXPECT_EQ(form().Edit1->text(), QString::asprintf("%08X", static_cast<unsigned>(m)));
  EXPECT_EQ(Cell(1)->text(), "00");
  EXPECT_EQ(Cell(2)->text(), "0D");
  EXPECT_EQ(form().UdfChecksum32Edit->text(), "01FB");
  EXPECT_TRUE(form().UdfCopyByteEdit->text().startsWith(" 00 0D 0D"));
  EXPECT_EQ(Log(),
            (QStringList{QString::fromUtf8("(копировать Файл -> temp.bin) Результат: Удачно"),
                         QString::fromUtf8("(Прочитать temp.bin) Результат: Удачно")}));
  ASSERT_EQ(shell().opened.size(), 1u);  // temp.bin, once
  EXPECT_EQ(shell().opened[0], Temp());

  // Edit two cells: 0D -> 0E and 0D -> 1FF (written as FF): sum 507 + 1 + 242 = 750.
  Cell(3)->setText("0E");
  Cell(5)->setText("1FF");
  Click("CopyTemp2Button");
  EXPECT_EQ(static_cast<uint8_t>(ReadFileBytes(Temp())[4]), 0xFF);
  EXPECT_EQ(form().UdfChecksum32Edit->text(), "02EE");

  shell().opened.clear();
  Click("Copy2Button");
  const std::string now = ReadFileBytes(path_);
  EXPECT_EQ(now.size(), original.size());
  EXPECT_EQ(static_cast<uint8_t>(now[m + 9 + 2]), 0x0E);
  EXPECT_EQ(static_cast<uint8_t>(now[m + 9 + 4]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(now[m + 62]), 0x02);
  EXPECT_EQ(static_cast<uint8_t>(now[m + 63]), 0xEE);
  EXPECT_EQ(now.substr(0, m + 9), original.substr(0, m + 9));
  EXPECT_EQ(now.substr(m + 64), original.substr(m + 64));
  EXPECT_EQ(Log().back(), QString::fromUtf8("(копировать temp.bin -> Файл) Результат: Удачно"));
  ASSERT_EQ(shell().opened.size(), 2u);  // temp.bin during its read, then the firmware
  EXPECT_EQ(shell().opened[0], Temp());
  EXPECT_EQ(shell().opened[1], path_);
  EXPECT_FALSE(TempExists());

  Click("CopyTempButton");
  EXPECT_EQ(Log().back(), QString::fromUtf8("(Прочитать temp.bin) Файл не найден, прежде нажмите "
                                            "кнопку копировать Файл -> temp.bin"));
}

TEST_F(SettingsTabTest, ChecksumBytesOfSmallAndLargeSums) {
  struct Case {
    int value;  // of block bytes 1..52
    const char* text;
    uint8_t high, low;
  };
  const Case cases[] = {
      {10, "0208", 0x02, 0x08},   // 52 * 10 = 520
      {100, "1450", 0x14, 0x50},  // 5200: the whole high byte, not its low four bits
      {255, "33CC", 0x33, 0xCC},  // 13260
  };
  for (const Case& c : cases) {
    const size_t m = 16;
    Open(ImageWithBlock(m, BlockOfValue(c.value)));
    Click("CopyButton");
    EXPECT_EQ(form().UdfChecksum32Edit->text(), c.text);
    Click("Copy2Button");
    const std::string now = ReadFileBytes(path_);
    EXPECT_EQ(static_cast<uint8_t>(now[m + 62]), c.high) << c.text;
    EXPECT_EQ(static_cast<uint8_t>(now[m + 63]), c.low) << c.text;
  }
}

TEST_F(SettingsTabTest, AnEmptyCellStopsTheWholeWrite) {
  Open(ImageWithBlock(0, BlockOfValue(1)));
  form().UdfDelTempCheckBox->setChecked(false);
  Click("CopyButton");
  const std::string before = ReadFileBytes(Temp());
  for (int n = 2; n <= sb::kBlockSize; ++n) Cell(n)->setText("77");
  Cell(6)->setText("");
  Cell(7)->setText("zz");
  Click("CopyTemp2Button");
  EXPECT_EQ(ReadFileBytes(Temp()), before);  // a bad cell stops the write before any byte
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find("\"\""), std::string::npos);
  EXPECT_NE(dialogs().LastText().find("смещением 05"), std::string::npos) << dialogs().LastText();
}

TEST_F(SettingsTabTest, GridRowColoursItsCell) {
  auto is_red = [](QLineEdit* cell) { return cell->palette().color(QPalette::Base) == Qt::red; };
  for (QTableWidget* grid : {form().ValueListEditor1, form().ValueListEditor2}) {
    grid->setCurrentCell(5, 0);  // row 6: offset 1B
    form().ValueListEditor1Click(grid);
    for (int n = 1; n <= sb::kBlockSize; ++n) EXPECT_EQ(is_red(Cell(n)), n == 28) << n;
    grid->setCurrentCell(9, 1);  // row 10: offset 11
    form().ValueListEditor1Click(grid);
    for (int n = 1; n <= sb::kBlockSize; ++n) EXPECT_EQ(is_red(Cell(n)), n == 18) << n;
  }
  EXPECT_EQ(form().ValueListEditor1->item(5, 0)->text(), "1B");
  EXPECT_EQ(form().ValueListEditor2->item(5, 1)->text().toStdString(),
            "Language (00=English, 01=S. Chinese, 02=T. Chinese)");
}

TEST_F(SettingsTabTest, CellsOfTheFixedBytesAreNotEditable) {
  std::vector<int> disabled;
  for (int n = 1; n <= sb::kBlockSize; ++n) {
    if (!Cell(n)->isEnabled()) disabled.push_back(n - 1);
  }
  EXPECT_EQ(disabled, (std::vector<int>{0x00, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F, 0x30, 0x31, 0x32}));
}

TEST_F(SettingsTabTest, BadInputStopsWithAClearMessage) {
  const std::string original = ImageWithBlock(8, BlockOfValue(3));
  struct Case {
    const char* box;
    const char* text;
    const char* button;
  };
  const Case cases[] = {
      {"UdfByteEdit", "abc", "CopyButton"},
      {"UdfOffset2Edit", "-4", "CopyButton"},
      {"UdfByteEdit", "5x", "Copy2Button"},
  };
  for (const Case& c : cases) {
    Open(original);
    dir_.Write("temp.bin", std::string(sb::kBlockSize, '\x42'));
    if (std::string(c.button) == "CopyButton") std::filesystem::remove(Temp());
    form().UdfByteEdit->setText("53");
    form().UdfOffset2Edit->setText("0");
    Find<QLineEdit>(c.box)->setText(c.text);
    dialogs().Clear();
    Click(c.button);
    EXPECT_EQ(ReadFileBytes(path_), original) << c.text;
    ASSERT_EQ(dialogs().boxes().size(), 1u) << c.text;
    EXPECT_NE(dialogs().LastText().find(std::string("\"") + c.text + "\""), std::string::npos)
        << dialogs().LastText();
  }
}

TEST_F(SettingsTabTest, MarkerAbsentAndMissingTempBinInBothLanguages) {
  const std::string original(300, '\x10');
  Open(original);
  Click("CopyButton");
  EXPECT_EQ(Log().back(), QString::fromUtf8("(копировать Файл -> temp.bin) Результат: Ошибка"));
  EXPECT_FALSE(TempExists());
  SetEnglishMode(true);
  struct Case {
    const char* button;
    const char* line;
  };
  // The captions stay as they are; only the result text follows the language.
  const Case cases[] = {
      {"CopyButton", "(копировать Файл -> temp.bin) Result: Error"},
      {"CopyTempButton", "(Прочитать temp.bin) File not found, click копировать Файл -> temp.bin"},
      {"CopyTemp2Button", "(Записать temp.bin) File not found, click копировать Файл -> temp.bin"},
      {"Copy2Button",
       "(копировать temp.bin -> Файл) File not found, click копировать Файл -> temp.bin"},
  };
  for (const Case& c : cases) {
    Click(c.button);
    EXPECT_EQ(Log().back(), QString::fromUtf8(c.line));
  }
  EXPECT_EQ(ReadFileBytes(path_), original);
  EXPECT_TRUE(dialogs().boxes().empty());
}

TEST_F(SettingsTabTest, FilesShorterThanTheBlock) {
  // The firmware ends 20 bytes into the block: 20 bytes are copied and the log says so.
  const std::string full = ImageWithBlock(4, BlockOfValue(9));
  const std::string cut = full.substr(0, 4 + 9 + 20);
  Open(cut);
  form().UdfDelTempCheckBox->setChecked(true);
  Click("CopyButton");
  EXPECT_EQ(ReadFileBytes(Temp()), cut.substr(13));
  const QStringList log = Log();
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0], QString::fromUtf8("(копировать Файл -> temp.bin) Скопировано байт: 20 из 53, "
                                      "файл закончился раньше"));
  EXPECT_EQ(log[1], QString::fromUtf8("(Прочитать temp.bin) Прочитано байт: 20 из 53, файл "
                                      "закончился раньше"));
  EXPECT_EQ(Cell(20)->text(), "09");
  EXPECT_EQ(Cell(21)->text(), "");

  // Copying back into the short image writes nothing (the block and its checksum do not fit),
  // says why in one box, and keeps temp.bin.
  dialogs().Clear();
  Click("Copy2Button");
  EXPECT_EQ(ReadFileBytes(path_), cut);
  EXPECT_TRUE(TempExists());
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find("nothing written"), std::string::npos);
}

// The scratch file named as the image itself (or a link to it) would cut the image: refused
// with one box, the image intact. The copy back keeps a backup of the image first.
TEST_F(SettingsTabTest, TheScratchFileIsNeverTheImageAndTheCopyBackKeepsABackup) {
  const std::string original = ImageWithBlock(6, BlockOfValue(4));
  Open(original);
#ifdef _WIN32
  // Windows names the image also in other case and with '/' (a link there needs a privilege).
  const std::string alias = dir_.path().generic_string() + "/FW.BIN";
#else
  std::filesystem::create_symlink("fw.bin", dir_.path() / "link.bin");
  const std::string alias = dir_.File("link.bin");
#endif
  for (const std::string& temp : {path_, alias}) {
    dialogs().Clear();
    form().UdfFile2Edit->setText(QString::fromStdString(temp));
    Click("CopyButton");
    EXPECT_EQ(ReadFileBytes(path_), original) << temp;
    ASSERT_EQ(dialogs().boxes().size(), 1u) << temp;
    EXPECT_NE(dialogs().LastText().find("firmware file itself"), std::string::npos);
  }
  form().UdfFile2Edit->setText(QString::fromStdString(Temp()));
  form().UdfDelTempCheckBox->setChecked(false);
  Click("CopyButton");
  Cell(2)->setText("55");
  Click("CopyTemp2Button");
  Click("Copy2Button");
  EXPECT_NE(ReadFileBytes(path_), original);
  EXPECT_EQ(ReadFileBytes(path_ + ".bak"), original);
}

TEST_F(SettingsTabTest, WithoutAFileTheOpenDialogIsOffered) {
  form().UdfFile1Edit->clear();
  Click("CopyButton");
  EXPECT_EQ(Messages().front(), QString::fromUtf8("Выберите файл"));
  EXPECT_EQ(dialogs().file_requests().size(), 1u);
  EXPECT_FALSE(TempExists());
}

TEST_F(SettingsTabTest, HelpInBothLanguages) {
  Click("UdfHelpButton");
  SetEnglishMode(true);
  Click("UdfHelpButton");
  const auto boxes = dialogs().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')),
            "Для начала работы нажмите кнопку (копировать Файл -> temp.bin)");
  EXPECT_EQ(boxes[1].text.substr(0, boxes[1].text.find('\n')),
            "To get started click (копировать Файл -> temp.bin)");
  for (const auto& box : boxes) EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 9);
}

TEST_F(SettingsTabTest, SampleImageBlockRoundTripIsByteExact) {
  const sample::SampleFirmware fw = sample::MakeSampleFirmware();
  Open(fw.bytes);
  Click("CopyButton");
  const uint32_t block = fw.layout.block_position;
  EXPECT_EQ(ReadFileBytes(Temp()), fw.bytes.substr(block, sb::kBlockSize));
  EXPECT_EQ(form().UdfOffset1Edit->text(), QString::number(block));
  // Unchanged cells go back with checksum bytes equal to the image's own.
  Click("CopyTemp2Button");
  Click("Copy2Button");
  EXPECT_EQ(ReadFileBytes(path_), fw.bytes);
  EXPECT_EQ(static_cast<uint8_t>(fw.bytes[block + 53]), fw.layout.checksum_high);
  EXPECT_FALSE(TempExists());
}

// The scratch file lies beside the image and the tab shows its whole path; whatever moves the
// current folder between the copy out and the copy back, the copy back reads that very file, not
// a temp.bin the current folder happens to hold.
TEST_F(SettingsTabTest, TheCopyBackReadsTheFileTheCopyOutWrote) {
  const std::string original = ImageWithBlock(20, BlockOfValue(3));  // block sum 52 * 3 = 0x9C
  std::string expected = original;
  expected[20 + 9 + 53] = '\x00';
  expected[20 + 9 + 54] = '\x9C';
  const auto program = dir_.path() / "program";
  const auto images = dir_.path() / "images";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(images);
  const std::string stale(sb::kBlockSize, '\x42');
  struct Case {
    const char* name;
    std::function<void()> move;
  };
  const Case cases[] = {
      {"language switched twice",
       [this] {
         Click("LanguageButton");
         Click("LanguageButton");
       }},
      {"Config.txt tab shown", [this] { form().PageControl1->setCurrentWidget(form().TabSheet5); }},
      {"another folder made current",
       [&] { QDir::setCurrent(QString::fromStdString(program.string())); }},
  };
  folders().SetProgramDir(QString::fromStdString(program.string()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes((program / "temp.bin").string(), stale);
    const std::string image = (images / "fw.bin").string();
    WriteFileBytes(image, original);
    form().Edit8->setText(QString::fromStdString(image));
    form().UdfFile1Edit->setText(QString::fromStdString(image));
    form().UdfFile2Edit->setText(QStringLiteral("temp.bin"));
    QDir::setCurrent(QString::fromStdString(images.string()));  // as the open dialog leaves it
    form().UdfMemo->clear();
    Click("CopyButton");
    const std::string beside = (images / "temp.bin").string();
    EXPECT_EQ(form().UdfFile2Edit->text(), QString::fromStdString(beside));
    EXPECT_EQ(ReadFileBytes(beside), BlockOfValue(3));
    c.move();
    Click("Copy2Button");
    EXPECT_EQ(ReadFileBytes(image), expected);
    EXPECT_EQ(ReadFileBytes((program / "temp.bin").string()), stale);
    EXPECT_EQ(Log().back(), QString::fromUtf8("(копировать temp.bin -> Файл) Результат: Удачно"));
    if (!form().IsRussianMode()) Click("LanguageButton");
  }
}

// A temp.bin that was not copied out of this image at this block position is asked about:
// declined, nothing is written; only the user's yes writes it.
TEST_F(SettingsTabTest, ATempBinNotMadeFromThisImageIsAskedAbout) {
  const std::string a = ImageWithBlock(10, BlockOfValue(1));
  const std::string b = ImageWithBlock(10, BlockOfValue(2));
  struct Case {
    const char* name;
    std::function<void()> between;  // after the copy out of fw.bin
    platform::Answer answer;
  };
  // The first case runs while this window has copied nothing out yet.
  const Case cases[] = {
      {"left from an earlier run",
       [&] { WriteFileBytes(Temp(), std::string(sb::kBlockSize, '\x07')); }, platform::Answer::kNo},
      {"another image",
       [&] { form().Edit8->setText(QString::fromStdString(dir_.Write("other.bin", b))); },
       platform::Answer::kNo},
      {"the block moved", [&] { dir_.Write("fw.bin", ImageWithBlock(30, BlockOfValue(1))); },
       platform::Answer::kNo},
      {"another image, written on the user's yes",
       [&] { form().Edit8->setText(QString::fromStdString(dir_.Write("other.bin", b))); },
       platform::Answer::kYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form().UdfFile2Edit->setText(QStringLiteral("temp.bin"));
    Open(a);
    if (std::string(c.name) == "left from an earlier run") {
      // Another window (an earlier run of the program) made it.
      TForm1 earlier(services());
      earlier.FormCreate();
      earlier.Edit8->setText(QString::fromStdString(path_));
      earlier.UdfFile1Edit->setText(QString::fromStdString(path_));
      earlier.CopyButtonClick();
      form().UdfFile2Edit->setText(earlier.UdfFile2Edit->text());
    } else {
      Click("CopyButton");
    }
    c.between();
    const std::string target = form().Edit8->text().toStdString();
    const std::string before = ReadFileBytes(target);
    dialogs().Clear();
    dialogs().QueueAnswer(c.answer);
    Click("Copy2Button");
    ASSERT_EQ(dialogs().boxes().size(), 1u);
    EXPECT_EQ(dialogs().boxes()[0].buttons, platform::Buttons::kYesNo);
    EXPECT_NE(dialogs().LastText().find(Temp()), std::string::npos) << dialogs().LastText();
    if (c.answer == platform::Answer::kNo) {
      EXPECT_EQ(ReadFileBytes(target), before);
      EXPECT_TRUE(TempExists());
    } else {
      EXPECT_NE(ReadFileBytes(target), before);
    }
    std::filesystem::remove(dir_.File("other.bin"));
  }
}

// A cell that holds no hexadecimal number is named by its block offset, as the grid shows it.
TEST_F(SettingsTabTest, ABadCellIsNamedByItsOffset) {
  struct Case {
    int cell;
    const char* text;
    const char* offset;
  };
  const Case cases[] = {{3, "ZZ", "02"}, {17, "G1", "10"}, {53, "-", "34"}};
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      Open(ImageWithBlock(8, BlockOfValue(3)));
      Click("CopyButton");
      Cell(c.cell)->setText(QString::fromLatin1(c.text));
      dialogs().Clear();
      Click("CopyTemp2Button");
      ASSERT_EQ(dialogs().boxes().size(), 1u);
      const std::string said = dialogs().LastText();
      EXPECT_NE(said.find(std::string(english ? "offset " : "смещением ") + c.offset),
                std::string::npos)
          << said;
      EXPECT_EQ(said.find("UdfCopyByteEdit"), std::string::npos) << said;
      EXPECT_EQ(ReadFileBytes(Temp()), BlockOfValue(3));
    }
  }
}

}  // namespace
