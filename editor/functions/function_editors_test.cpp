// The camera function groups on the main window, driven as a user would: file box, clicks,
// the change window and the message list, with images built per test.
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif

#include <QFile>
#include <QFocusEvent>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "editor/functions/signature_table.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

#ifdef _WIN32
#include <windows.h>

#include "common/io/checked_io.h"
#endif

namespace {

using signatures::SignatureId;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Narrows each int to one char, so values from 0x80 to 0xFF become bytes with the high bit set; an
// empty list gives an empty string.
std::string Raw(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Copies the signature's bytes into a std::string so they can be joined with Raw pieces; every
// signature these tests place takes six bytes, so a record put at offset 40 has its data patched
// at 46.
std::string Sig(SignatureId id) {
  auto bytes = signatures::SignatureBytes(id);
  return std::string(bytes.begin(), bytes.end());
}

// An image of zeros with pieces placed at their offsets.
class ImageBuilder {
 public:
  // Every position that no later Put covers stays zero, so a lookup can only match inside the
  // pieces that were placed.
  explicit ImageBuilder(size_t size) : image_(size, '\0') {}
  // Overwrites bytes.size() bytes starting at at. at must not pass the end, since
  // std::string::replace throws std::out_of_range there; a piece running past the end lengthens
  // the image. Returns *this so that Puts chain.
  ImageBuilder& Put(size_t at, const std::string& bytes) {
    image_.replace(at, bytes.size(), bytes);
    return *this;
  }
  const std::string& bytes() const { return image_; }

 private:
  std::string image_;
};

// A frame-rate record whose skip region meets 32 twice: b2, b3 at P + 20, P + 21.
std::string FpsRecord(int b2) {
  // After the signature: 7D 01 at P, eighteen skip bytes with 0x32 at P + 2 and P + 8, then b2 at
  // P + 20 and 0x12 at P + 21 (2 + 18 = 20).
  return Sig(SignatureId::kFps) + Raw({0x7D, 0x01}) +
         Raw({0x32, 1, 2, 3, 4, 0, 0x32, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0}) + Raw({b2, 0x12});
}

// All five settings: resolution 720, frame rate 25, rotation normal, exposure CA, brightness 99.
std::string FullImage() {
  // The records sit at 100, 200, 300, 400 and 500 and do not overlap, so their data starts at 106,
  // 206, 306, 406 and 506; the later tests patch offset 506 for brightness.
  return ImageBuilder(1024)
      .Put(100, Sig(SignatureId::kResolution1) + Raw({0x7F, 0xD0, 0x7E, 0x02}))
      .Put(200, FpsRecord(25))
      .Put(300, Sig(SignatureId::kRotation) + Raw({0x37, 0x7A, 0x1A, 0x7B}))
      .Put(400, Sig(SignatureId::kExposure) + Raw({0xCA, 0xA4, 0x89, 0x96}))
      .Put(500, Sig(SignatureId::kBrightness) + Raw({99, 0x56, 0x40, 0x57}))
      .bytes();
}

// Drives a real TForm1 through the fixture's Click, Find, Messages and dialogs, with each image
// written to a fresh temporary directory.
class FunctionEditorsTest : public testing_support::EditorFixture {
 protected:
  // Writes the image as fw.bin and types its path into Edit8, the box the handlers take the file
  // from. No click is made, so nothing is read yet. The path is also kept in path_ for byte
  // comparisons later.
  std::string Open(const std::string& image) {
    path_ = dir_.Write("fw.bin", image);
    form().Edit8->setText(QString::fromStdString(path_));
    return path_;
  }
  // The four bytes the last read found at the data position, as hex text, in the order Edit5,
  // Edit14, Edit4, Edit13.
  QStringList ReadRow() {
    return {form().Edit5->text(), form().Edit14->text(), form().Edit4->text(),
            form().Edit13->text()};
  }
  // The four bytes a Write puts back, filled by a preset, the bar or the user, in the order Edit9,
  // Edit11, Edit10, Edit12.
  QStringList WriteRow() {
    return {form().Edit9->text(), form().Edit11->text(), form().Edit10->text(),
            form().Edit12->text()};
  }
  // A bold font marks a pending choice: the chosen preset and its group's Write stay bold until
  // the change is written or another choice replaces it.
  bool Bold(const char* name) { return Find<QWidget>(name)->font().bold(); }
  // Returns an empty QString when the list is empty, so back() is never called on an empty list.
  QString LastMessage() { return Messages().isEmpty() ? QString() : Messages().back(); }

  TempDir dir_;
  std::string path_;
};

// One image serves all ten reads, five groups in two languages, and each read must leave the file
// as it was.
TEST_F(FunctionEditorsTest, EachReadReportsItsValueInBothLanguages) {
  Open(FullImage());
  struct Case {
    const char* read;
    const char* info;
    SignatureId signature;
    int offset;
    QStringList row;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {"ResolutionButtonRead",
       "InfoFunResolution",
       SignatureId::kResolution1,
       100,
       {"7F", "D0", "7E", "02"},
       "Прочитано удачно. Текущее разрешение: 720",
       "Read successfully. Current resolution: 720"},
      {"FpsButtonRead",
       "InfoFunEditFps",
       SignatureId::kFps,
       200,
       {"7D", "01", "19", "12"},
       "Прочитано удачно. Текущее FPS: 25",
       "Read successfully. Current FPS: 25"},
      {"RotationButtonRead",
       "InfoFunEditRotation",
       SignatureId::kRotation,
       300,
       {"37", "7A", "1A", "7B"},
       "Прочитано удачно. Текущая ротация: обычно",
       "Read successfully. The current rotation: normally"},
      {"ExpositionButtonRead",
       "InfoFunEditExposition",
       SignatureId::kExposure,
       400,
       {"CA", "A4", "89", "96"},
       "Прочитано удачно. Текущая экспозиция: обычно (\u0421A)",
       "Read successfully. Current Exposure: usually (\u0421A)"},
      {"BrightButtonRead",
       "InfoFunEditBright",
       SignatureId::kBrightness,
       500,
       {"63", "56", "40", "57"},
       "Прочитано удачно. Текущая яркость: 99",
       "Read successfully. Current brightness: 99"},
  };
  // Russian first, then English. Nothing resets between the cases, so each read must overwrite
  // every box that the previous group filled.
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      Click(c.read);
      const QString expected = QString::fromUtf8(english ? c.en : c.ru);
      EXPECT_EQ(LastMessage(), expected);
      // The info box holds only the value part of the message, for example "720" at the end of
      // "...resolution: 720".
      EXPECT_EQ(expected.endsWith(Find<QLineEdit>(c.info)->text()), true) << c.info;
      EXPECT_FALSE(Find<QLineEdit>(c.info)->text().isEmpty());
      // Bytes appear as hex text: the frame rate 25 shows as "19" and the brightness 99 as "63".
      EXPECT_EQ(ReadRow(), c.row) << c.read;
      const auto& sig = signatures::GetSignature(c.signature);
      // Edit7 receives the signature as compact hex, the same text a manual search would use.
      EXPECT_EQ(form().Edit7->text().toStdString(), signatures::CompactHex(sig.hex));
      // The offset is the signature's start, not the data's, in two forms: 200 gives "000000C8" in
      // Edit1 and "200" in Edit6.
      EXPECT_EQ(form().Edit1->text(), QString::asprintf("%08X", c.offset));
      EXPECT_EQ(form().Edit6->text(), QString::number(c.offset));
    }
  }
  EXPECT_EQ(ReadFileBytes(path_), FullImage());  // reading changes nothing
}

// Which of the three resolution signatures a read finds decides which presets are offered. When
// none is found, both presets are on and the not-found line is shown.
TEST_F(FunctionEditorsTest, ResolutionSignatureChoiceSetsPresetAvailability) {
  struct Case {
    const char* name;
    std::string image;
    const char* message;
    bool enabled_320;
    bool enabled_1280;
  };
  const Case cases[] = {
      {"first found",
       ImageBuilder(64)
           .Put(10, Sig(SignatureId::kResolution1) + Raw({0x7F, 0xD0, 0x7E, 0x02}))
           .bytes(),
       "Прочитано удачно. Текущее разрешение: 720", true, false},
      {"only the second",
       ImageBuilder(64)
           .Put(10, Sig(SignatureId::kResolution2) + Raw({0x7F, 0x40, 0x7E, 0x01}))
           .bytes(),
       "Прочитано удачно. Текущее разрешение: 320", false, true},
      {"only the third",
       ImageBuilder(64)
           .Put(10, Sig(SignatureId::kResolution3) + Raw({0x7F, 0x00, 0x7E, 0x05}))
           .bytes(),
       "Прочитано удачно. Текущее разрешение: 1280", true, true},
      {"none", ImageBuilder(64).bytes(), "Ошибка! В прошивке смещение не найдено", true, true},
  };
  for (const Case& c : cases) {
    // Start from the opposite availability so each case shows its own outcome.
    form().ResolutionButton320->setEnabled(!c.enabled_320);
    // Together with the line above, each case starts with both buttons in the opposite state, so a
    // handler that leaves them alone fails the case.
    form().ResolutionButton1280->setEnabled(!c.enabled_1280);
    Open(c.image);
    Click("ResolutionButtonRead");
    EXPECT_EQ(LastMessage(), QString::fromUtf8(c.message)) << c.name;
    EXPECT_EQ(form().ResolutionButton320->isEnabled(), c.enabled_320) << c.name;
    EXPECT_EQ(form().ResolutionButton1280->isEnabled(), c.enabled_1280) << c.name;
  }
}

// A preset only fills the write row. The Write then patches exactly four bytes and finishes by
// reading back and refreshing the firmware details.
TEST_F(FunctionEditorsTest, PresetThenWriteChangesExactlyThoseBytes) {
  const std::string original =
      ImageBuilder(256)
          .Put(40, Sig(SignatureId::kResolution1) + Raw({0x7F, 0x40, 0x7E, 0x01}))
          .bytes();
  Open(original);
  // Fills the CRC-32 and size boxes first, so the test can see the Write refresh them.
  Click("InfoFWButtonUpdate");
  const QString crc_before = form().InfoFWEditCRC32->text();
  const QString size_before = form().InfoFWEditSize->text();
  ASSERT_FALSE(crc_before.isEmpty());
  Click("ResolutionButton720");
  EXPECT_EQ(WriteRow(), (QStringList{"7F", "D0", "7E", "02"}));
  EXPECT_EQ(LastMessage(),
            QString::fromUtf8("Выбрано разрешение: 720. Для изменения нажмите \"Записать\""));
  EXPECT_TRUE(Bold("ResolutionButton720"));
  EXPECT_TRUE(Bold("ResolutionButtonWrite"));
  // A preset changes nothing on disk; the file still equals the original.
  EXPECT_EQ(ReadFileBytes(path_), original);  // a preset only fills the write row

  Click("ResolutionButtonWrite");
  std::string expected = original;
  // The data starts at 40 + 6 = 46, and only those four bytes change.
  expected.replace(46, 4, Raw({0x7F, 0xD0, 0x7E, 0x02}));
  EXPECT_EQ(ReadFileBytes(path_), expected);
  EXPECT_EQ(LastMessage(), QString::fromUtf8("Прочитано удачно. Текущее разрешение: 720"));
  // The Write ends in a read, which fills the info box and removes the bold marks checked below.
  EXPECT_EQ(form().InfoFunResolution->text(), "720");
  // The write refreshed the firmware information: a new CRC-32, the same size.
  EXPECT_NE(form().InfoFWEditCRC32->text(), crc_before);
  EXPECT_EQ(form().InfoFWEditSize->text(), size_before);
  EXPECT_FALSE(Bold("ResolutionButton720"));
  EXPECT_FALSE(Bold("ResolutionButtonWrite"));
}

// The record is put at 30, so P = 36 and b2 sits at 56, behind the skip region that holds 0x32
// twice.
TEST_F(FunctionEditorsTest, FrameRateBehindATwiceSkippingRegion) {
  const std::string original = ImageBuilder(128).Put(30, FpsRecord(15)).bytes();
  Open(original);
  Click("FpsButton31");
  // A preset starts by reading its group, so the first line is the read of 15 (shown as "0F" in
  // the row), ahead of the preset's own line.
  EXPECT_EQ(Messages()[0], QString::fromUtf8("Прочитано удачно. Текущее FPS: 15"));
  EXPECT_EQ(ReadRow(), (QStringList{"7D", "01", "0F", "12"}));
  Click("FpsButtonWrite");
  std::string expected = original;
  // P = 30 + 6. The Write sets P, P + 1, P + 20 and P + 21 and leaves the skip region as it was;
  // 0x1F at P + 20 is 31.
  const size_t p = 36;
  expected[p] = '\xE4';
  expected[p + 1] = '\xFD';
  expected[p + 20] = '\x1F';
  expected[p + 21] = '\x12';
  EXPECT_EQ(ReadFileBytes(path_), expected);
  EXPECT_EQ(LastMessage(), QString::fromUtf8("Прочитано удачно. Текущее FPS: 31"));

  // A value of 33 and more is no frame rate: read message, then the not-found line.
  Open(ImageBuilder(128).Put(30, FpsRecord(200)).bytes());
  // The box is set to "31" beforehand, to show that a value out of range leaves it unchanged.
  form().InfoFunEditFps->setText("31");
  Click("FpsButtonRead");
  const QStringList lines = Messages();
  ASSERT_GE(lines.size(), 2);
  // A value of 200 gives two lines: first it is reported as read, then it is rejected as not
  // found.
  EXPECT_EQ(lines[lines.size() - 2], QString::fromUtf8("Прочитано удачно. Текущее FPS: 200"));
  EXPECT_EQ(lines.back(), QString::fromUtf8("Ошибка! В прошивке смещение не найдено"));
  EXPECT_EQ(form().InfoFunEditFps->text(), "31");
}

// The bar acts as a preset with any value. The Write patches only the first data byte, and without
// a file the bar only asks for one.
TEST_F(FunctionEditorsTest, BrightnessByTheTrackBar) {
  const std::string original =
      ImageBuilder(64)
          .Put(8, Sig(SignatureId::kBrightness) + Raw({0x80, 0x56, 0x40, 0x57}))
          .bytes();
  Open(original);
  // setValue alone fills the write row: 10 shows as "A", the box beside the bar follows, and the
  // Write turns bold.
  form().BrightTrackBar->setValue(10);
  EXPECT_EQ(WriteRow(), (QStringList{"A", "56", "40", "57"}));
  EXPECT_EQ(form().BrightEdit->text(), "10");
  EXPECT_TRUE(Bold("BrightButtonWrite"));
  Click("BrightButtonWrite");
  std::string expected = original;
  // The data starts at 8 + 6 = 14; the other three bytes already equal the write row.
  expected[14] = '\x0A';
  EXPECT_EQ(ReadFileBytes(path_), expected);
  EXPECT_EQ(LastMessage(), QString::fromUtf8("Прочитано удачно. Текущая яркость: 10"));
  EXPECT_FALSE(Bold("BrightButtonWrite"));

  // Without a file the bar only says so.
  form().Edit8->clear();
  // With Edit8 empty, moving the bar leaves BrightEdit at "10" and only asks for a file.
  form().BrightTrackBar->setValue(20);
  EXPECT_EQ(LastMessage(), QString::fromUtf8("Выберите файл"));
  EXPECT_EQ(form().BrightEdit->text(), "10");
}

// Only one group can hold a pending choice at a time; any new choice, in the same group or
// another, takes it over.
TEST_F(FunctionEditorsTest, PendingChangeHighlightRules) {
  Open(FullImage());
  Click("ResolutionButton640");
  EXPECT_TRUE(Bold("ResolutionButton640"));
  Click("ResolutionButton320");  // another preset of the same group takes over
  EXPECT_FALSE(Bold("ResolutionButton640"));
  EXPECT_TRUE(Bold("ResolutionButton320"));
  Click("ExpositionButton2");  // a preset of another group clears the first group
  EXPECT_FALSE(Bold("ResolutionButton320"));
  EXPECT_FALSE(Bold("ResolutionButtonWrite"));
  EXPECT_TRUE(Bold("ExpositionButton2"));
  EXPECT_TRUE(Bold("ExpositionButtonWrite"));
  form().BrightTrackBar->setValue(3);  // the bar takes the write row: the exposure's choice ends
  EXPECT_TRUE(Bold("BrightButtonWrite"));
  EXPECT_FALSE(Bold("ExpositionButton2"));
  EXPECT_FALSE(Bold("ExpositionButtonWrite"));
  Click("BrightButtonWrite");  // a completed write ends in a read, which clears all
  for (const char* name : {"ExpositionButton2", "ExpositionButtonWrite", "BrightButtonWrite"}) {
    EXPECT_FALSE(Bold(name)) << name;
  }
  EXPECT_EQ(form().InfoFunEditBright->text(), "3");
  EXPECT_EQ(WriteRow(), (QStringList{"3", "56", "40", "57"}));  // the row keeps its bytes
}

// Each preset's message in both languages, checked against the fixed strings, including the
// English wording; choosing a preset never writes.
TEST_F(FunctionEditorsTest, PresetMessagesInBothLanguages) {
  Open(FullImage());
  struct Case {
    const char* button;
    const char* ru;
    const char* en;
  };
  const Case cases[] = {
      {"ResolutionButton320", "Выбрано разрешение: 320. Для изменения нажмите \"Записать\"",
       "Selected permission: 320. To change the click \"Write\""},
      {"FpsButton31", "Выбрано FPS: 31. Для изменения нажмите \"Записать\"",
       "Select FPS: 31. To change the click \"Write\""},
      {"FpsButton15", "Выбрано FPS: 15. Для изменения нажмите \"Записать\"",
       "Select FPS: 15. To change click \"Write\""},
      {"RotationButton180Z", "Ротация видео: 180%+<z>. Для изменения нажмите \"Записать\"",
       "Rotation of videos: 180%+<z>. To change click \"Write\""},
      {"ExpositionButton1", "Выбрано Экспозиция: 1(8A). Для изменения нажмите \"Записать\"",
       "Selected Exposure: 1(8A). To change the click \"Write\""},
  };
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      // A disabled button would take no click, so 320 is switched on before each round.
      form().ResolutionButton320->setEnabled(true);
      Click(c.button);
      EXPECT_EQ(LastMessage(), QString::fromUtf8(english ? c.en : c.ru));
    }
  }
  EXPECT_EQ(ReadFileBytes(path_), FullImage());
}

// With no path, each of the five groups puts the error word in its info box and adds its own
// "select the file" line, five lines in all.
TEST_F(FunctionEditorsTest, RefreshWithoutAFile) {
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    // The list is emptied for each language so that exactly the five lines of this click are
    // compared.
    form().Memo2->clear();
    Click("InfoFunButtonUpdate");
    const QString error = english ? "Error!" : QString::fromUtf8("Ошибка!");
    for (const char* box : {"InfoFunResolution", "InfoFunEditFps", "InfoFunEditRotation",
                            "InfoFunEditExposition", "InfoFunEditBright"}) {
      EXPECT_EQ(Find<QLineEdit>(box)->text(), error) << box;
    }
    const QString select = english ? "Select the file" : QString::fromUtf8("Выберите файл");
    EXPECT_EQ(Messages(), QStringList(5, select));
  }
}

// Button24 opens through the file dialog, and QueueFile sets the path the dialog returns. Opening
// puts the path in Edit8 and UdfFile1Edit and refreshes all five info boxes.
TEST_F(FunctionEditorsTest, OpeningAFileRefreshesTheFunctionInformation) {
  const std::string path = dir_.Write("opened.bin", FullImage());
  dialogs().QueueFile(path);
  Click("Button24");
  EXPECT_EQ(form().Edit8->text().toStdString(), path);
  EXPECT_EQ(form().InfoFunResolution->text(), "720");
  EXPECT_EQ(form().InfoFunEditFps->text(), "25");
  EXPECT_EQ(form().InfoFunEditRotation->text(), QString::fromUtf8("обычно"));
  EXPECT_EQ(form().InfoFunEditExposition->text(), QString::fromUtf8("обычно (\u0421A)"));
  EXPECT_EQ(form().InfoFunEditBright->text(), "99");
  EXPECT_EQ(form().UdfFile1Edit->text().toStdString(), path);
}

// Two rotation records exist; the lookup stops at the first one, at 20. The read shows "180%" from
// it, and the write patches only byte 26, leaving the record at 80 as it was.
TEST_F(FunctionEditorsTest, OnlyTheFirstOccurrenceIsReadAndWritten) {
  const std::string record = Sig(SignatureId::kRotation);
  const std::string original = ImageBuilder(128)
                                   .Put(20, record + Raw({0x07, 0x7A, 0x1A, 0x7B}))
                                   .Put(80, record + Raw({0x17, 0x7A, 0x1A, 0x7B}))
                                   .bytes();
  Open(original);
  Click("RotationButtonRead");
  EXPECT_EQ(form().InfoFunEditRotation->text(), "180%");
  Click("RotationButton0");
  Click("RotationButtonWrite");
  std::string expected = original;
  expected[26] = '\x37';
  EXPECT_EQ(ReadFileBytes(path_), expected);
}

// 200 bytes of 0x37 hold no rotation signature, so the write must stop at the lookup.
TEST_F(FunctionEditorsTest, ImageWithoutTheSignatureIsNotWritten) {
  const std::string original(200, '\x37');
  Open(original);
  // A stale "11" in Edit5 shows that a failed lookup empties the read row rather than showing
  // bytes from some other offset.
  form().Edit5->setText("11");
  Click("RotationButton180");
  Click("RotationButtonWrite");
  EXPECT_EQ(ReadFileBytes(path_), original);
  EXPECT_EQ(LastMessage(), QString::fromUtf8("Ошибка! В прошивке смещение не найдено"));
  EXPECT_EQ(ReadRow(), (QStringList{"", "", "", ""}));  // no stray bytes from offset 5
  // A failed lookup leaves -1 in Edit6.
  EXPECT_EQ(form().Edit6->text(), "-1");
  // Not finding the signature goes to the message list only, never to a box.
  EXPECT_TRUE(dialogs().boxes().empty());
}

// Each bad value in the write row must raise one box and stop the Write before anything is written
// or read back.
TEST_F(FunctionEditorsTest, InvalidWriteRowBoxStopsTheWrite) {
  const std::string original =
      ImageBuilder(64).Put(8, Sig(SignatureId::kExposure) + Raw({0xCA, 0xA4, 0x89, 0x96})).bytes();
  struct Case {
    const char* box;
    const char* text;
  };
  // "100" and "1FF" are too long for one byte, "ZZ" is not hex, and "" is empty, each one in a
  // different box.
  const Case cases[] = {{"Edit9", "100"}, {"Edit11", "ZZ"}, {"Edit10", ""}, {"Edit12", "1FF"}};
  for (const Case& c : cases) {
    Open(original);
    Click("ExpositionButton1");  // a choice in the group, then the user edits the row
    // All four boxes get the valid "8A" first, and then one is spoiled, so the box can only come
    // from that field.
    for (const char* box : {"Edit9", "Edit11", "Edit10", "Edit12"})
      Find<QLineEdit>(box)->setText("8A");
    Find<QLineEdit>(c.box)->setText(QString::fromUtf8(c.text));
    dialogs().Clear();
    form().Memo2->clear();
    Click("ExpositionButtonWrite");
    EXPECT_EQ(ReadFileBytes(path_), original) << c.box;
    ASSERT_EQ(dialogs().boxes().size(), 1u) << c.box;
    const std::string text = dialogs().LastText();
    EXPECT_NE(text.find(c.box), std::string::npos) << text;
    // The box names the field and quotes the text as it was typed.
    EXPECT_NE(text.find(std::string("\"") + c.text + "\""), std::string::npos) << text;
    EXPECT_TRUE(Messages().isEmpty()) << c.box;  // stopped before the read
  }
}

// Another program holds the image: on Linux with a lock, on Windows open without sharing.
TEST_F(FunctionEditorsTest, ImageHeldByAnotherProgramShowsTheErrorAndStaysIntact) {
  // While another program holds the file, a read, a preset and a write each meet the held file;
  // the image must survive, and an error box must name it.
  const std::string original = FullImage();
  Open(original);
#ifdef _WIN32
  // Share mode 0 opens the file without sharing, so other opens fail while held stays open.
  HANDLE held = CreateFileW(zelvo::io::NativePath(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  // flock with LOCK_EX takes an exclusive lock on the file, held until fd is closed.
  const int fd = ::open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
#endif
  Click("BrightButtonRead");
  Click("RotationButton180");
  Click("RotationButtonWrite");
#ifdef _WIN32
  // The hold is released before the comparison, so ReadFileBytes can open the file.
  CloseHandle(held);
#else
  ::close(fd);
#endif
  EXPECT_EQ(ReadFileBytes(path_), original);
  ASSERT_FALSE(dialogs().boxes().empty());
  EXPECT_NE(dialogs().LastText().find(path_), std::string::npos);
  // Among the boxes raised, the last one names the file and carries the error icon.
  EXPECT_EQ(dialogs().boxes().back().icon, platform::Icon::kError);
}

// A Write writes only a value chosen in its own group; the write row alone is not a choice.
TEST_F(FunctionEditorsTest, WriteWithoutAChoiceInItsGroupWritesNothing) {
  // choose reproduces what the user did after opening; the Write that follows must answer with one
  // line and no box.
  struct Case {
    const char* name;
    std::function<void()> choose;  // what the user did before the Write
    const char* write;
  };
  const Case cases[] = {
      {"nothing chosen after opening", [] {}, "BrightButtonWrite"},
      {"brightness moved, rotation written", [this] { form().BrightTrackBar->setValue(40); },
       "RotationButtonWrite"},
      {"resolution preset, frame rate written", [this] { Click("ResolutionButton640"); },
       "FpsButtonWrite"},
      {"bytes typed into the write row",
       [this] {
         for (const char* box : {"Edit9", "Edit11", "Edit10", "Edit12"})
           Find<QLineEdit>(box)->setText("00");
       },
       "ExpositionButtonWrite"},
      {"a completed write leaves no choice behind",
       [this] {
         Click("RotationButton180");
         Click("RotationButtonWrite");
         // That Write ended in a read, which cleared the choice, and Open rewrites the untouched
         // image, so nothing is left to write.
         Open(FullImage());
       },
       "RotationButtonWrite"},
  };
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      // Each case starts from a fresh FullImage, so the earlier cases and the previous language
      // leave nothing behind.
      Open(FullImage());
      c.choose();
      // Cleared after choose, so that only the Write's own output is compared.
      form().Memo2->clear();
      dialogs().Clear();
      Click(c.write);
      // The file must still equal FullImage, and the list must hold exactly the one "choose first"
      // line.
      EXPECT_EQ(ReadFileBytes(path_), FullImage()) << c.name;
      EXPECT_EQ(Messages(),
                QStringList{english ? QString("Choose a value in this group first, then click "
                                              "\"Write\"")
                                    : QString::fromUtf8("Сначала выберите значение в этой "
                                                        "группе, затем нажмите \"Записать\"")})
          << c.name;
      EXPECT_TRUE(dialogs().boxes().empty()) << c.name;
    }
  }
}

// An image that cannot be read ends a preset with its one error box: nothing is chosen, so a
// Write that follows writes nothing.
TEST_F(FunctionEditorsTest, APresetAfterAFailedReadChoosesNothing) {
  // A preset whose read fails must neither fill the write row nor mark itself as chosen.
  struct Case {
    const char* preset;
    const char* write;
    SignatureId signature;
  };
  const Case cases[] = {
      {"RotationButton180", "RotationButtonWrite", SignatureId::kRotation},
      {"ResolutionButton720", "ResolutionButtonWrite", SignatureId::kResolution1},
      {"ExpositionButton1", "ExpositionButtonWrite", SignatureId::kExposure},
  };
  for (const Case& c : cases) {
    // The image ends right behind the signature: the lookup finds it, the read fails.
    const std::string cut = ImageBuilder(40).bytes() + Sig(c.signature) + Raw({0x11});
    Open(cut);
    // The row is set to "11" to show that the failed preset leaves it untouched.
    for (const char* box : {"Edit9", "Edit11", "Edit10", "Edit12"})
      Find<QLineEdit>(box)->setText("11");
    dialogs().Clear();
    Click(c.preset);
    EXPECT_EQ(WriteRow(), (QStringList{"11", "11", "11", "11"})) << c.preset;
    EXPECT_FALSE(Bold(c.preset));
    ASSERT_EQ(dialogs().boxes().size(), 1u) << c.preset;
    EXPECT_NE(dialogs().LastText().find(path_), std::string::npos);
    Click(c.write);
    EXPECT_EQ(ReadFileBytes(path_), cut) << c.preset;
  }
}

// The first write of an image in a session copies the image as found; later writes keep that copy,
// and turning the box off makes none.
TEST_F(FunctionEditorsTest, TheFirstChangeOfAnImageKeepsABackupBesideIt) {
  Open(FullImage());
  // The backup is named after the image with ".bak" added.
  const std::string backup = path_ + ".bak";
  EXPECT_TRUE(form().BackupCheckBox->isChecked());  // on by default
  Click("RotationButton180");
  Click("RotationButtonWrite");
  EXPECT_EQ(ReadFileBytes(backup), FullImage());
  EXPECT_TRUE(Messages().contains(QString::fromUtf8("Резервная копия сохранена: ") +
                                  QString::fromStdString(backup)));
  const std::string after_first = ReadFileBytes(path_);
  EXPECT_NE(after_first, FullImage());

  // Later changes in this session keep the first backup: it holds the image as it was found.
  form().Memo2->clear();
  Click("RotationButton0");
  Click("RotationButtonWrite");
  EXPECT_EQ(ReadFileBytes(backup), FullImage());
  EXPECT_FALSE(Messages().join("\n").contains(QString::fromUtf8("Резервная")));

  // Off: no backup for a new image.
  const std::string other = dir_.Write("other.bin", FullImage());
  form().BackupCheckBox->setChecked(false);
  form().Edit8->setText(QString::fromStdString(other));
  Click("RotationButton180");
  Click("RotationButtonWrite");
  EXPECT_FALSE(std::filesystem::exists(other + ".bak"));
  EXPECT_NE(ReadFileBytes(other), FullImage());

  // A backup that cannot be kept stops the change: here no backup name beside the image can
  // be made (the image's name leaves no room for the ending).
  form().BackupCheckBox->setChecked(true);
  // 250 't' plus ".bin" makes a 254-character name, and adding ".bak" gives 258, beyond the
  // 255-byte name limit of common filesystems.
  const std::string third = dir_.Write(std::string(250, 't') + ".bin", FullImage());
  form().Edit8->setText(QString::fromStdString(third));
  dialogs().Clear();
  Click("RotationButton180");
  Click("RotationButtonWrite");
  // The failed backup stops the write: the image is untouched, and the single box mentions the
  // backup.
  EXPECT_EQ(ReadFileBytes(third), FullImage());
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find("backup"), std::string::npos) << dialogs().LastText();
}

// An image on a write-protected card: every read works without a box, a write says why not.
TEST_F(FunctionEditorsTest, AReadOnlyImageIsReadAndRefusedForWriting) {
  const std::string path = dir_.Write("ro.bin", FullImage());
  // 0444 removes write permission for everyone; the open, all reads and the CRC must still work.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  path_ = path;
  dialogs().QueueFile(path);
  Click("Button24");
  EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  EXPECT_EQ(form().InfoFunResolution->text(), "720");
  EXPECT_EQ(form().InfoFunEditBright->text(), "99");
  // The firmware details, including the CRC-32, are still computed for a read-only image.
  EXPECT_FALSE(form().InfoFWEditCRC32->text().isEmpty());
  Click("RotationButton180");
  Click("RotationButtonWrite");
  EXPECT_EQ(ReadFileBytes(path), FullImage());
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find("read-only"), std::string::npos) << dialogs().LastText();
  // The refusal comes before any backup, so no .bak file is made.
  EXPECT_FALSE(std::filesystem::exists(path + ".bak"));
}

// An image that cannot be read gives one error box that names it and says why, whatever
// refreshes; a missing file is reported as missing, not as an absent signature.
TEST_F(FunctionEditorsTest, AnUnreadableImageGivesOneErrorBoxWithTheReason) {
  // Each unreadable path is reached in three ways; each way must raise exactly one box, naming the
  // path and the reason.
  struct Case {
    std::string path;
    const char* reason;
  };
  // A missing file and a directory are tested on every platform, and a FIFO is added only on
  // POSIX.
  std::vector<Case> cases = {
      {dir_.File("missing.bin"), "No such file"},
      {dir_.path().string(), "Is a directory"},
  };
#ifndef _WIN32  // FIFOs are POSIX
  ASSERT_EQ(::mkfifo(dir_.File("pipe").c_str(), 0644), 0);
  cases.push_back({dir_.File("pipe"), "not a regular file"});
#endif
  for (const Case& c : cases) {
    // Three routes to a read: opening through the dialog, the info refresh, and a preset.
    for (const char* action : {"Button24", "InfoFunButtonUpdate", "RotationButton0"}) {
      dialogs().Clear();
      form().Memo2->clear();
      // Button24 takes its path from the dialog queue, while the other two take it from Edit8.
      if (std::string(action) == "Button24") {
        dialogs().QueueFile(c.path);
      } else {
        form().Edit8->setText(QString::fromStdString(c.path));
      }
      Click(action);
      ASSERT_EQ(dialogs().boxes().size(), 1u) << action << " " << c.path;
      EXPECT_NE(dialogs().LastText().find(c.path), std::string::npos) << dialogs().LastText();
      EXPECT_NE(dialogs().LastText().find(c.reason), std::string::npos) << dialogs().LastText();
      // The failure must not also be reported as a missing signature in the message list.
      EXPECT_FALSE(Messages().join("\n").contains(QString::fromUtf8("смещение не найдено")))
          << action;
    }
  }
}

#ifndef _WIN32  // Windows makes no sparse file by truncate: it would write 3 GiB
// Sizes above 2 GiB are shown as they are (a sparse file takes no room).
TEST_F(FunctionEditorsTest, SizesAboveTwoGibibytesAreShownAsTheyAre) {
  const std::string path = dir_.Write("big.bin", "x");
  // (3 << 30) + 5 = 3221225477 bytes, above the signed 32-bit range. It shows as 3221225477 / 1024
  // = 3145728 KB, the remainder of 5 dropped, with the exact count in brackets.
  const int64_t size = (int64_t{3} << 30) + 5;
  // truncate grows the one-byte file to that size as a sparse file, so no disk space is taken.
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  form().Edit8->setText(QString::fromStdString(path));
  Click("InfoFWButtonSize");
  EXPECT_EQ(form().InfoFWEditSize->text(), QString::fromUtf8("3145728 КБ (3221225477 байт)"));
}
#endif

// One help box per language; only the first line and the line count are checked, plus one phrase
// of the English text.
TEST_F(FunctionEditorsTest, BrightnessHelpInBothLanguages) {
  Click("BrightButtonHelp");
  SetEnglishMode(true);
  Click("BrightButtonHelp");
  const auto boxes = dialogs().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "Яркость:");
  EXPECT_EQ(boxes[1].text.substr(0, boxes[1].text.find('\n')), "Brightness");
  for (const auto& box : boxes) {
    // Five line breaks mean each box holds six lines.
    EXPECT_EQ(std::count(box.text.begin(), box.text.end(), '\n'), 5);
  }
  EXPECT_NE(boxes[1].text.find("most clear picture 153."), std::string::npos);
}

TEST_F(FunctionEditorsTest, SampleImageOpenReadAndPatch) {
  // The generated firmware carries a layout with the values and positions of its records, so the
  // checks below need no fixed offsets.
  const sample::SampleFirmware fw = sample::MakeSampleFirmware();
  const sample::SampleLayout& at = fw.layout;
  const std::string path = dir_.Write("sample.bin", fw.bytes);
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    dialogs().QueueFile(path);
    Click("Button24");
    // Opening reads all five groups; the rotation is checked against the word for normal in each
    // language.
    EXPECT_EQ(form().InfoFunResolution->text(), QString::number(at.resolution));
    EXPECT_EQ(form().InfoFunEditFps->text(), QString::number(at.fps));
    EXPECT_EQ(form().InfoFunEditRotation->text(),
              english ? QString("normally") : QString::fromUtf8("обычно"));
    EXPECT_EQ(form().InfoFunEditBright->text(), QString::number(at.brightness));
    // The last of the five reads left its lookup in the search controls.
    EXPECT_EQ(form().Edit6->text(), QString::number(at.Offset(SignatureId::kBrightness)));
    // The sample uses the first resolution signature, so 320 stays on and 1280 off, as in the
    // resolution choice test.
    EXPECT_TRUE(form().ResolutionButton320->isEnabled());
    EXPECT_FALSE(form().ResolutionButton1280->isEnabled());
  }
  path_ = path;
  const QString crc_before = form().InfoFWEditCRC32->text();
  Click("ResolutionButton640");
  Click("ResolutionButtonWrite");
  Click("FpsButton15");
  Click("FpsButtonWrite");
  std::string expected = fw.bytes;
  // 640 goes to the data of the first resolution signature, and the frame rate 15 patches both P
  // and the separate b2 position.
  expected.replace(at.DataPosition(SignatureId::kResolution1), 4, Raw({0x7F, 0x80, 0x7E, 0x02}));
  const uint32_t fps_p = at.DataPosition(SignatureId::kFps);
  expected.replace(fps_p, 2, Raw({0x7D, 0x02}));
  expected.replace(at.fps_b2_position, 2, Raw({0x0F, 0x12}));
  EXPECT_EQ(ReadFileBytes(path), expected);
  EXPECT_NE(form().InfoFWEditCRC32->text(), crc_before);
  EXPECT_EQ(form().InfoFunResolution->text(), "640");
  EXPECT_EQ(form().InfoFunEditFps->text(), "15");
  // The message is English, because the loop above ended in English mode.
  EXPECT_EQ(LastMessage(), "Read successfully. Current FPS: 15");
}

// The bar (a wheel turn over it while scrolling is enough) takes the write row for brightness:
// the group whose preset was chosen before writes nothing, and the brightness Write writes
// only the brightness bytes.
TEST_F(FunctionEditorsTest, MovingTheBarEndsAnotherGroupsChoice) {
  // A change of the bar, even from the mouse wheel, takes the pending choice from whichever group
  // held it.
  struct Case {
    const char* preset;
    const char* write;
  };
  const Case cases[] = {
      {"ResolutionButton640", "ResolutionButtonWrite"},
      {"FpsButton15", "FpsButtonWrite"},
      {"RotationButton180", "RotationButtonWrite"},
      {"ExpositionButton2", "ExpositionButtonWrite"},
  };
  for (const Case& c : cases) {
    Open(FullImage());
    Click(c.preset);
    // One wheel notch down (angle delta -120) over the bar; the ASSERT below confirms the bar
    // really moved, so the later checks mean something.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const int before_wheel = form().BrightTrackBar->value();
    QApplication::sendEvent(form().BrightTrackBar, &wheel);
    ASSERT_NE(form().BrightTrackBar->value(), before_wheel) << c.preset;
    EXPECT_FALSE(Bold(c.preset)) << c.preset;
    EXPECT_FALSE(Bold(c.write)) << c.preset;
    form().Memo2->clear();
    Click(c.write);
    EXPECT_EQ(ReadFileBytes(path_), FullImage()) << c.preset;
    // The Write of the group that lost its choice writes nothing, and its message must not contain
    // that phrase.
    EXPECT_FALSE(Messages().join("\n").contains(QString::fromUtf8("не знаю"))) << c.preset;
    Click("BrightButtonWrite");
    std::string expected = FullImage();
    // The brightness data at 500 + 6 = 506 receives the bar's new value.
    expected[506] = static_cast<char>(form().BrightTrackBar->value());
    EXPECT_EQ(ReadFileBytes(path_), expected) << c.preset;
  }
}

// A value typed into the brightness box and confirmed is a choice, as the bar's is; one out of
// range or not a number chooses nothing and says so.
TEST_F(FunctionEditorsTest, TypedBrightnessInRangeIsAChoice) {
  // A typed value counts once Return, Enter or a focus loss confirms it; "256" and "x1" must
  // choose nothing.
  struct Case {
    const char* typed;
    int key;      // 0: the box loses the focus (Tab)
    int written;  // -1: nothing is chosen
  };
  const Case cases[] = {
      {"110", Qt::Key_Return, 110}, {"7", Qt::Key_Enter, 7},    {"200", 0, 200},
      {"99", Qt::Key_Return, 99},  // the value the bar already shows
      {"256", Qt::Key_Return, -1},  {"x1", Qt::Key_Return, -1},
  };
  // The window is shown so the box can take keyboard focus and key events.
  form().show();
  for (const Case& c : cases) {
    Open(FullImage());
    // Read first, so the bar and box show 99; the "99" case checks that confirming the value
    // already shown still counts as a choice.
    Click("BrightButtonRead");  // the bar and its box show 99
    form().BrightEdit->setFocus();
    form().BrightEdit->selectAll();
    // selectAll makes the typed text replace the 99 instead of adding to it.
    QTest::keyClicks(form().BrightEdit, QString::fromLatin1(c.typed));
    if (c.key) {
      QTest::keyClick(form().BrightEdit, static_cast<Qt::Key>(c.key));
    } else {
      QFocusEvent focus_out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(form().BrightEdit, &focus_out);
    }
    form().Memo2->clear();
    Click("BrightButtonWrite");
    std::string expected = FullImage();
    // For the -1 cases nothing was chosen, so the image must stay as it was.
    if (c.written >= 0) expected[506] = static_cast<char>(c.written);
    EXPECT_EQ(ReadFileBytes(path_), expected) << c.typed;
    if (c.written >= 0) {
      EXPECT_EQ(form().BrightTrackBar->value(), c.written) << c.typed;
      EXPECT_EQ(LastMessage(), QString::fromUtf8("Прочитано удачно. Текущая яркость: ") +
                                   QString::number(c.written))
          << c.typed;
    }
  }
}

// The backup of an image is the image as it was first found: a later session keeps it and puts
// its own backup beside it under another name.
TEST_F(FunctionEditorsTest, ALaterSessionKeepsTheFirstBackup) {
  // The first session writes path_.bak. Each later window then finds that name taken and writes
  // the next free numbered name, .2.bak and then .3.bak.
  Open(FullImage());
  const std::string first = path_ + ".bak";
  Click("RotationButton180");
  Click("RotationButtonWrite");
  ASSERT_EQ(ReadFileBytes(first), FullImage());
  const std::string after_first_session = ReadFileBytes(path_);

  struct Session {
    const char* preset;
    const char* write;
    std::string backup;  // the name this session's backup gets
  };
  const Session sessions[] = {
      {"RotationButton0", "RotationButtonWrite", path_ + ".2.bak"},
      {"ExpositionButton1", "ExpositionButtonWrite", path_ + ".3.bak"},
  };
  std::string before = after_first_session;
  for (const Session& s : sessions) {
    // A new run of the program: a window of its own on the same image.
    TForm1 later(services());
    later.FormCreate();
    later.Edit8->setText(QString::fromStdString(path_));
    later.findChild<QPushButton*>(QString::fromLatin1(s.preset))->click();
    later.findChild<QPushButton*>(QString::fromLatin1(s.write))->click();
    EXPECT_EQ(ReadFileBytes(first), FullImage()) << s.preset;
    // Each session's backup holds the image as that session found it, which is the previous
    // session's result.
    EXPECT_EQ(ReadFileBytes(s.backup), before) << s.preset;
    EXPECT_NE(ReadFileBytes(path_), before) << s.preset;
    EXPECT_TRUE(later.Memo2->toPlainText().contains(QString::fromStdString(s.backup)));
    // This session's result becomes what the next session's backup must hold.
    before = ReadFileBytes(path_);
  }
}

// A file with no signature of a camera firmware says so once, in the message list and the
// status bar; the Writes stay off, and the resolution presets stand as for an image without
// the resolution signature (both offered).
TEST_F(FunctionEditorsTest, AFileThatIsNoFirmwareSaysSoOnce) {
  // A file with no firmware signature, whether text or empty, gives one line and no box, and the
  // five Writes are switched off.
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", "SENSOR? no, just a line of text\r\n"},
      {"empty", ""},
  };
  const char* writes[] = {"ResolutionButtonWrite", "FpsButtonWrite", "RotationButtonWrite",
                          "ExpositionButtonWrite", "BrightButtonWrite"};
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (english ? " English" : " Russian"));
      // A firmware first: its resolution signature takes 1280 away.
      dialogs().QueueFile(dir_.Write("fw.bin", FullImage()));
      Click("Button24");
      ASSERT_FALSE(form().ResolutionButton1280->isEnabled());
      form().Memo2->clear();
      dialogs().Clear();
      dialogs().QueueFile(dir_.Write(std::string(c.name) + ".txt", c.bytes));
      Click("Button24");
      const QString said =
          english ? QStringLiteral("No signature of a camera firmware was found in this file")
                  : QString::fromUtf8("В этом файле не найдено ни одной сигнатуры прошивки камеры");
      // Exactly one line, the same text as the status bar shows.
      EXPECT_EQ(Messages(), QStringList{said});
      EXPECT_EQ(form().StatusBar1->currentMessage(), said);
      EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
      // All five Writes are disabled while this file is open.
      for (const char* write : writes) EXPECT_FALSE(Find<QWidget>(write)->isEnabled()) << write;
      EXPECT_TRUE(form().ResolutionButton320->isEnabled());
      EXPECT_TRUE(form().ResolutionButton1280->isEnabled());
      // A firmware opened after it can be written again.
      dialogs().QueueFile(dir_.Write("fw.bin", FullImage()));
      // Opening a firmware again turns every Write back on.
      Click("Button24");
      for (const char* write : writes) EXPECT_TRUE(Find<QWidget>(write)->isEnabled()) << write;
    }
  }
}

}  // namespace
