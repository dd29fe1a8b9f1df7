/*
 * Tests for the search tab, driven through the form's widgets. Searches, find-next, the
 * hex/decimal converters, the signature lookup, hints and a stoppable long search are all run
 * against a temporary firmware image. The image is random filler with a few byte patterns placed
 * at known offsets, so every expected offset can be read off the fixture. Each test clicks buttons
 * or sends key and mouse events, then checks the result boxes, the message list, the status bar
 * and the gauge.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <random>

#include "editor/search/find_in_file.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::EditorFixture;
using testing_support::TempDir;

// Turns a UTF-8 literal into a QString, so the Cyrillic and other non-ASCII test strings compare
// correctly.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// The six bytes spelled by the hex cases "7F407E01800A". The length is given explicitly so the
// std::string holds exactly these six bytes.
const std::string kResolution("\x7F\x40\x7E\x01\x80\x0A", 6);

// Random filler without 0x7F, 'S' or Cyrillic letters, so the placed texts are the only matches.
std::string Filler(size_t size) {
  // Fixed seed 5 makes the image the same on every run. rng() % 0x50 keeps each byte in
  // 0x00..0x4F, which excludes 0x7F, 'S' (0x53), lowercase letters and every high Windows-1251
  // byte.
  std::string out(size, '\0');
  std::mt19937 rng(5);
  for (char& c : out) c = static_cast<char>(rng() % 0x50);
  return out;
}

// Builds a 40000-byte image with each search target at a round offset: SENSOR at 1000, the byte
// pattern at 5000 and 30000, sensor at 20000, and the Cyrillic word at 9000.
class SearchTab : public EditorFixture {
 protected:
  SearchTab() {
    std::string image = Filler(40000);
    image.replace(1000, 6, "SENSOR");
    image.replace(5000, 6, kResolution);
    image.replace(20000, 6, "sensor");
    image.replace(30000, 6, kResolution);
    image.replace(9000, 8, "\xCF\xD0\xCE\xD8\xC8\xC2\xCA\xC0");  // "ПРОШИВКА" in Windows-1251
    file_ = dir_.Write("fw.bin", image);
    form().Edit8->setText(QString::fromStdString(file_));
  }
  TempDir dir_;
  std::string file_;
};

// Runs Button20 for each search type in both languages. The hex column is the expected first
// match: 000003E8 is 1000 and 00002328 is 9000. Type 1 is case-sensitive, so "Sensor" misses,
// while type 2 finds SENSOR at 1000.
TEST_F(SearchTab, SearchReportsTheOffsetOrNotFoundAndFillsItsTypesResultBox) {
  struct Case {
    bool english;
    int type;
    const char* text;
    const char* hex;  // "" = not found
  } cases[] = {
      {false, 0, "7F407E01800A", "00001388"},
      {true, 0, "7F 40 7E 01 80 0A", "00001388"},
      {false, 1, "SENSOR", "000003E8"},
      {false, 1, "Sensor", ""},
      {true, 1, "Sensor", ""},
      {true, 2, "Sensor", "000003E8"},
      {false, 2, "прошивка", "00002328"},
      {false, 0, "11 73 F0 A2 02 1E", ""},
      {true, 0, "11 73 F0 A2 02 1E", ""},
  };
  const char* result_boxes[] = {"Edit1", "Edit2", "Edit3"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    form().Memo2->clear();
    for (const char* box : result_boxes) Find<QLineEdit>(box)->setText(QStringLiteral("old"));
    form().Edit6->setText(QStringLiteral("old"));
    form().Gauge3->setValue(0);
    SetEnglishMode(c.english);
    form().ComboBox1->setCurrentIndex(c.type);
    form().Edit7->setText(U(c.text));
    Click("Button20");
    // An empty expected hex string means the search should find nothing. The result box then shows
    // FFFFFFFF and the report shows the language's "not found" text.
    const bool found = *c.hex;
    const QString hex = found ? QString::fromLatin1(c.hex) : QStringLiteral("FFFFFFFF");
    const QString shown = found ? hex : c.english ? QStringLiteral("not found") : U("не найдено");
    EXPECT_EQ(Messages(), QStringList{(c.english ? QStringLiteral("Offset") : U("Смещение")) +
                                      QStringLiteral("(hex): ") + shown});
    const QString where = c.english
                              ? QStringLiteral(" path file: \"%1\" Searching for symbols: \"%2\" ")
                              : U(" Путь к файлу: \"%1\" Искомые символы: \"%2\" ");
    const QString outcome = !found      ? shown
                            : c.english ? QStringLiteral("found at offset: \"%1\"").arg(hex)
                                        : U("найдено в смещении: \"%1\"").arg(hex);
    EXPECT_EQ(form().StatusBar1->currentMessage(),
              where.arg(QString::fromStdString(file_), U(c.text)) + outcome);
    // Only the result box of the type that ran changes; the hex one brings its decimal along.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(Find<QLineEdit>(result_boxes[i])->text(), i == c.type ? hex : QStringLiteral("old"))
          << result_boxes[i];
    }
    // A found hex result converts to its decimal value, for example 00001388 becomes 5000. A miss
    // shows -1 in Edit6.
    const QString decimal = !found ? QStringLiteral("-1") : QString::number(hex.toInt(nullptr, 16));
    EXPECT_EQ(form().Edit6->text(), c.type == 0 ? decimal : QStringLiteral("old"));
    // The gauge must reach 100 whether or not anything was found.
    EXPECT_EQ(form().Gauge3->value(), 100);
  }
}

// Walks find-next sequences per type. For "sensor" under type 2: start finds 1000, F3 continues
// from 1001 to 20000, the button then finds nothing after 20001, and the next F3 restarts from 0
// and finds 1000 again.
TEST_F(SearchTab, FindNextGoesOnFromTheByteAfterTheLastMatch) {
  struct Step {
    const char* how;     // "F3", "button" or "start"
    const char* result;  // what the type's result box shows afterwards
  };
  struct Case {
    int type;
    const char* text;
    std::vector<Step> steps;
  } cases[] = {
      {2,
       "sensor",
       {{"start", "000003E8"}, {"F3", "00004E20"}, {"button", "FFFFFFFF"}, {"F3", "000003E8"}}},
      {0, "7F407E01800A", {{"F3", "00001388"}, {"F3", "00007530"}, {"start", "00001388"}}},
      {1, "SENSOR", {{"start", "000003E8"}, {"button", "FFFFFFFF"}}},
  };
  form().show();
  // The form is shown and made active so that the F3 key sent to Edit7 reaches the find-next
  // handler.
  QApplication::setActiveWindow(&form());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    form().ComboBox1->setCurrentIndex(c.type);
    form().Edit7->setText(U(c.text));
    QLineEdit* box = Find<QLineEdit>(c.type == 0 ? "Edit1" : c.type == 1 ? "Edit2" : "Edit3");
    for (const Step& step : c.steps) {
      const std::string how = step.how;
      if (how == "F3") {
        QTest::keyClick(form().Edit7, Qt::Key_F3);
      } else {
        // "start" is the ordinary search button. "button" is FindNextButton, which behaves like
        // F3.
        Click(how == "start" ? "Button20" : "FindNextButton");
      }
      EXPECT_EQ(box->text(), QString::fromLatin1(step.result)) << how;
    }
  }
  // Another text starts over from the beginning.
  form().ComboBox1->setCurrentIndex(0);
  form().Edit7->setText(QStringLiteral("7F407E01800A"));
  // The previous case ended on a type 1 miss for SENSOR, so the first find-next for this text
  // starts at 0 and finds 5000. The second continues from 5001 and finds 30000 (00007530).
  Click("FindNextButton");
  Click("FindNextButton");
  EXPECT_EQ(form().Edit1->text(), QStringLiteral("00007530"));
  form().Edit7->setText(QStringLiteral("7F407E01"));
  // The text changed, so the last match no longer applies and the search restarts from 0, landing
  // at 5000.
  Click("FindNextButton");
  EXPECT_EQ(form().Edit1->text(), QStringLiteral("00001388"));
}

// Button1 is the hex search and Button6 converts Edit1 into Edit6. After a hex miss the decimal
// box is empty rather than stale, and any edit of Edit1 also clears Edit6.
TEST_F(SearchTab, ANewHexResultNeverLeavesAnOldDecimalBeside) {
  form().Edit7->setText(QStringLiteral("7F407E01800A"));
  Click("Button1");
  Click("Button6");
  EXPECT_EQ(form().Edit6->text(), QStringLiteral("5000"));
  form().Edit7->setText(QStringLiteral("11 73 F0"));
  Click("Button1");
  EXPECT_EQ(form().Edit1->text(), QStringLiteral("FFFFFFFF"));
  EXPECT_EQ(form().Edit6->text(), QString());
  form().Edit1->setText(QStringLiteral("10"));
  Click("Button6");
  form().Edit1->setText(QStringLiteral("20"));
  EXPECT_EQ(form().Edit6->text(), QString());
}

// The list is set to type 1, yet Button1, Button2 and Button3 each search as hex, case-sensitive
// and case-insensitive respectively. None of them adds to the message list, unlike Button20.
TEST_F(SearchTab, EachSearchButtonUsesItsOwnModeWhateverTheListShows) {
  form().ComboBox1->setCurrentIndex(1);
  struct Case {
    const char* text;
    const char* button;
    const char* result;
    const char* expected;
  } cases[] = {
      {"SENSOR", "Button1", "Edit1", "FFFFFFFF"},  // hex digits of SENSOR: the odd E alone
      {"SENSOR", "Button2", "Edit2", "000003E8"},
      {"Sensor", "Button2", "Edit2", "FFFFFFFF"},
      {"sensor", "Button3", "Edit3", "000003E8"},
      {"ПРОШИВКА", "Button2", "Edit2", "00002328"},
      {"прошивка", "Button3", "Edit3", "00002328"},
      {"7F407E01800A", "Button1", "Edit1", "00001388"},
      {"7F4", "Button1", "Edit1", "00001388"},  // the odd last digit is dropped
      {"zz", "Button1", "Edit1", "FFFFFFFF"},
  };
  for (const Case& c : cases) {
    form().Edit7->setText(U(c.text));
    Click(c.button);
    EXPECT_EQ(Find<QLineEdit>(c.result)->text(), QString::fromLatin1(c.expected))
        << c.button << " " << c.text;
  }
  EXPECT_TRUE(Messages().isEmpty());
}

// An empty path, a missing file, a 1001-byte pattern and an empty text all give FFFFFFFF and -1.
// None of them opens a dialog or changes the file's bytes.
TEST_F(SearchTab, BadFilesAndPatternsGiveNotFoundAndChangeNothing) {
  const std::string before = testing_support::ReadFileBytes(file_);
  struct Case {
    std::string file;
    std::string text;
  } cases[] = {
      {"", "7F407E01800A"},
      {dir_.File("missing.bin"), "7F407E01800A"},
      {file_, std::string(2002, 'A')},  // 1001 bytes
      {file_, ""},
  };
  for (const Case& c : cases) {
    form().Edit8->setText(QString::fromStdString(c.file));
    form().Edit7->setText(QString::fromStdString(c.text));
    form().Edit1->clear();
    Click("Button1");
    EXPECT_EQ(form().Edit1->text(), QStringLiteral("FFFFFFFF")) << c.file;
    Click("Button6");
    EXPECT_EQ(form().Edit6->text(), QStringLiteral("-1"));
  }
  EXPECT_TRUE(dialogs().boxes().empty());
  EXPECT_EQ(testing_support::ReadFileBytes(file_), before);
}

// A text search looks for Windows-1251 bytes: a character without one is refused, since it
// would become '?' and match any '?'.
TEST_F(SearchTab, TextSearchesRefuseCharactersWindows1251CannotHold) {
  std::string image = testing_support::ReadFileBytes(file_);
  // A '?' is planted at 3000, so a character converted to '?' would be found there instead of
  // being refused.
  image.replace(3000, 1, "?");
  testing_support::WriteFileBytes(file_, image);
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const char* button : {"Button2", "Button3"}) {
      form().Memo2->clear();
      form().Edit7->setText(U("中"));
      form().Edit2->setText("old");
      form().Edit3->setText("old");
      Click(button);
      EXPECT_EQ(form().Edit2->text(), "old") << button;  // nothing was searched
      EXPECT_EQ(form().Edit3->text(), "old") << button;
      // Exactly one message names the refused character and says nothing was searched. Both result
      // boxes keep "old".
      ASSERT_EQ(Messages().size(), 1) << button;
      EXPECT_TRUE(Messages()[0].contains(U("中"))) << Messages()[0].toStdString();
      EXPECT_TRUE(
          Messages()[0].contains(english ? U("nothing was searched") : U("поиск не выполнен")));
    }
  }
  // Cyrillic has its bytes and is searched.
  form().Edit7->setText(U("прошивка"));
  Click("Button3");
  EXPECT_EQ(form().Edit3->text(), "00002328");
  EXPECT_TRUE(dialogs().boxes().empty());
}

// Hex to decimal reads at most eight digits as a signed 32-bit value, so 80000000 becomes
// -2147483648. Decimal to hex refuses ten digits, a minus sign or an empty box. In every refused
// case the target keeps "old" and one message in the current language is added.
TEST_F(SearchTab, ConvertersGiveValuesOrTheirMessagesInBothModes) {
  struct Case {
    const char* from;
    const char* to;
    const char* button;
    const char* input;
    const char* result;   // the target's text afterwards
    const char* russian;  // the message, or "" when none
    const char* english;
  } cases[] = {
      {"Edit1", "Edit6", "Button6", "FFFFFFFF", "-1", "", ""},
      {"Edit1", "Edit6", "Button6", "000002D0", "720", "", ""},
      {"Edit1", "Edit6", "Button6", "80000000", "-2147483648", "", ""},
      {"Edit1", "Edit6", "Button6", "123456789", "old",
       "Пожалуйста, введите шестнадцатиричное число поменьше.",
       "Please enter a hex number smaller."},
      {"Edit1", "Edit6", "Button6", "", "old", "Пожалуйста, введите шестнадцатиричное число",
       "Please enter a hex number"},
      {"EDTHex", "EDTDec", "BTNHexToDec", "12G4", "old",
       "Пожалуйста, используйте только шестнадцатиричные цифры при написании "
       "шестнадцатиричного числа",
       "Please use only hexadecimal digits when writing hexadecimal number"},
      {"EDTHex", "EDTDec", "BTNHexToDec", "02D0", "720", "", ""},
      {"EDTDec", "EDTHex", "BTNDecToHex", "720", "2D0", "", ""},
      {"EDTDec", "EDTHex", "BTNDecToHex", "999999999", "3B9AC9FF", "", ""},
      {"EDTDec", "EDTHex", "BTNDecToHex", "0", "0", "", ""},
      {"EDTDec", "EDTHex", "BTNDecToHex", "-5", "old",
       "Пожалуйста, используйте только десятичные цифры при написании десятичного числа",
       "Please use only decimal digits when writing a decimal number"},
      {"EDTDec", "EDTHex", "BTNDecToHex", "1234567890", "old",
       "Пожалуйста, введите десятичное число поменьше.", "Please enter a decimal number smaller."},
      {"EDTDec", "EDTHex", "BTNDecToHex", "", "old", "Пожалуйста, введите десятичное число",
       "Please enter a decimal number"},
  };
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      form().Memo2->clear();
      Find<QLineEdit>(c.from)->setText(U(c.input));
      Find<QLineEdit>(c.to)->setText(QStringLiteral("old"));
      Click(c.button);
      EXPECT_EQ(Find<QLineEdit>(c.to)->text(), U(c.result)) << c.button << " " << c.input;
      const char* message = english ? c.english : c.russian;
      EXPECT_EQ(Messages(), *message ? QStringList{U(message)} : QStringList())
          << c.button << " " << c.input;
    }
  }
}

TEST_F(SearchTab, LookupLeavesTheCompactSignatureAndBothOffsetsVisible) {
  // The returned value is the offset just past the signature, 5000 + 6 = 5006. The compact text
  // and both offset boxes are left showing.
  EXPECT_EQ(form().LookupSignature(QStringLiteral("7F 40 7E 01 80 0A")), 5006);
  EXPECT_EQ(form().Edit7->text(), QStringLiteral("7F407E01800A"));
  EXPECT_EQ(form().Edit1->text(), QStringLiteral("00001388"));
  EXPECT_EQ(form().Edit6->text(), QStringLiteral("5000"));
  // The bytes 53 45 4E 53 4F 52 spell SENSOR, placed at 1000, so the result is 1006.
  EXPECT_EQ(form().LookupSignature(QStringLiteral("53 45 4E 53 4F 52")), 1006);

  EXPECT_EQ(form().LookupSignature(QStringLiteral("11 73 F0 A2 02 1E")), -1);
  EXPECT_EQ(form().Edit1->text(), QStringLiteral("FFFFFFFF"));
  EXPECT_EQ(form().Edit6->text(), QStringLiteral("-1"));

  form().Edit8->clear();
  // With no file path, the lookup returns -1 and adds no message.
  EXPECT_EQ(form().LookupSignature(QStringLiteral("7F 40 7E 01 80 0A")), -1);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(SearchTab, ClearEmptiesTheMessageList) {
  form().AddMessage(QStringLiteral("one"));
  form().AddMessage(QStringLiteral("two"));
  EXPECT_EQ(Messages(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
  Click("Button4");
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(SearchTab, HintsFollowTheFileAndTheSearchText) {
  // Sends a mouse move to the named widget and returns whatever the status bar shows afterwards.
  auto hover = [&](const char* name) {
    QWidget* w = Find<QWidget>(name);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    return form().StatusBar1->currentMessage();
  };
  form().Edit8->setText(QStringLiteral("/fw/a.bin"));
  form().Edit7->setText(QStringLiteral("SENSOR"));
  struct Case {
    const char* control;
    const char* russian;
    const char* english;
  } cases[] = {
      {"Button20", " Будет произведен поиск по файлу /fw/a.bin", " Searches the file /fw/a.bin"},
      {"Button6", " Вычисляет начало смещение искомых символов: SENSOR",
       " Computes the start offset of the searched symbols: SENSOR"},
      {"Button24", " Открыть фаил для работы в программе ", " Open a firmware file to work on "},
      {"TabSheet1", "Подведи курсор к любой кнопке и получи подсказку здесь.",
       "Point at any button to get a hint here."},
      {"ResolutionButtonRead", " Прочитать байты по смещению после искомых символов: ",
       " Reads the bytes at the offset after the searched symbols: "},
      {"FpsButtonWrite", " Записать байты по смещению после искомых символов: ",
       " Writes the bytes at the offset after the searched symbols: "},
  };
  for (bool english : {false, true}) {
    SetEnglishMode(english);
    for (const Case& c : cases) {
      // The function groups' hints end in their label, which the language leaves alone.
      EXPECT_TRUE(hover(c.control).startsWith(U(english ? c.english : c.russian)))
          << c.control << ": " << hover(c.control).toStdString();
    }
  }
  SetEnglishMode(false);
  // Switching back to Russian must restore the full Russian hint exactly, not just its prefix.
  EXPECT_EQ(hover("Button20"), U(" Будет произведен поиск по файлу /fw/a.bin"));
}

// A file of many chunks with the pattern only at its end.
class LongSearch : public EditorFixture {
 protected:
  // Each chunk after the first advances by kStride bytes, so consecutive chunks share six bytes.
  // This lets a match that crosses a chunk border still be found.
  static constexpr size_t kStride = kSearchChunkSize - 6;  // chunks overlap by the pattern
  static constexpr size_t kChunks = 250;
  // The pattern sits in the last six bytes, at offset 250 * kStride.
  static constexpr size_t kSize = 6 + kChunks * kStride;
  LongSearch() {
    file_ = dir_.Write("long.bin", Filler(kSize - 6) + kResolution);
    form().Edit8->setText(QString::fromStdString(file_));
    form().Edit7->setText(QStringLiteral("7F407E01800A"));
  }
  // The gauge after the report of chunk number `chunk` (a multiple of 101).
  static int GaugeAfter(size_t chunk) {
    // The percentage of the file covered once `chunk` chunks are done, rounded. The six bytes
    // count once because the chunks overlap. For chunk 101 this is about 101/250 of the file,
    // close to 40.
    return static_cast<int>(
        std::nearbyint((6.0 + static_cast<double>(chunk * kStride)) * 100.0 / kSize));
  }
  TempDir dir_;
  std::string file_;
};

TEST_F(LongSearch, GaugeEndsFullAStoppedSearchKeepsItsLastReport) {
  // The expected hit, kSize - 6, written as eight upper-case hex digits to match the result box.
  const QString at_end = QStringLiteral("%1").arg(kSize - 6, 8, 16, QLatin1Char('0')).toUpper();
  Click("Button1");
  EXPECT_EQ(form().Edit1->text(), at_end);
  EXPECT_EQ(form().Gauge3->value(), 100);

  // The stop click waits in the event queue until the search's first progress report.
  form().Gauge3->setValue(0);
  // The queued stop click runs only when the search processes events at its first progress report.
  // The search then ends with a miss, and the gauge stays at that report's value.
  QTimer::singleShot(0, &form(), [this] { Click("Button21"); });
  Click("Button1");
  EXPECT_EQ(form().Edit1->text(), QStringLiteral("FFFFFFFF"));
  EXPECT_EQ(form().Gauge3->value(), GaugeAfter(101));
  EXPECT_TRUE(form().StopRequested);

  // The next search clears the request and runs to its end.
  Click("Button20");
  EXPECT_FALSE(form().StopRequested);
  EXPECT_EQ(Messages(), QStringList{U("Смещение(hex): ") + at_end});
}

}  // namespace
