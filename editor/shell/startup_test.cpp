/*
 * Checks the start-up helpers and the ways a firmware file reaches the editor from outside: the
 * command line, a direct open and a drag and drop. Argument parsing and placement are driven by
 * tables of cases. The OpenFromOutside fixture writes a sample firmware into a temporary folder,
 * and its ExpectOpened checks every field that opening fills. It also restores the current folder,
 * which opening a file changes.
 */
#include "editor/shell/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <vector>

#include "common/qt/early_arguments.h"
#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"
#include "tools/sample_firmware.h"

namespace {

using testing_support::EditorFixture;
using testing_support::TempDir;

TEST(EditorArguments, FileHelpVersionAndMistakes) {
  // The file comes back absolute and cleaned, spelled as the system spells paths.
  const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
  // Expected paths are built from the current folder and the native separator, so the same table
  // holds on Windows and elsewhere.
  const QString sep = QDir::separator();
  const QString backslashed = "fw\\..\\c.bin";
#ifdef _WIN32
  const QString absolute = "C:/fw/a.bin", shown = "C:\\fw\\a.bin";
  const QString backslashed_file = "c.bin";
#else
  const QString absolute = "/fw/a.bin", shown = absolute;
  // On Windows "fw\..\" cleans away and leaves c.bin; elsewhere the whole string is one odd file
  // name.
  const QString backslashed_file = backslashed;  // a backslash is no separator here
#endif
  // The error field records only whether an error is expected, not its wording.
  struct Case {
    QStringList args;
    QString firmware;
    bool help, version, error;
  } cases[] = {
      {{"Zelvo-BIN"}, "", false, false, false},
      {{"Zelvo-BIN", absolute}, shown, false, false, false},
      {{"Zelvo-BIN", "fw/../b.brn"}, cwd + sep + "b.brn", false, false, false},
      {{"Zelvo-BIN", backslashed}, cwd + sep + backslashed_file, false, false, false},
      {{"Zelvo-BIN", "--", "-odd name.bin"}, cwd + sep + "-odd name.bin", false, false, false},
      {{"Zelvo-BIN", "--help"}, "", true, false, false},
      {{"Zelvo-BIN", "-v"}, "", false, true, false},
      {{"Zelvo-BIN", "--frobnicate"}, "", false, false, true},
      {{"Zelvo-BIN", "a.bin", "b.bin"}, "", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const auto parsed = startup::ParseEditorArguments(c.args);
    EXPECT_EQ(parsed.firmware, c.firmware);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.version, c.version);
    // Only the presence of an error is compared, so a reworded message does not break the table;
    // the text is printed on failure.
    EXPECT_EQ(!parsed.error.isEmpty(), c.error) << parsed.error.toStdString();
  }
}

// Before any window exists the editor reads its own options only: Qt's options (which
// QApplication takes) must neither be refused nor be taken for the firmware file.
TEST(EditorArguments, QtsOwnOptionsAreLeftToQt) {
  const struct {
    std::vector<const char*> argv;
    QStringList expected;
  } cases[] = {
      {{"Zelvo-BIN", "-platform", "offscreen", "--help"}, {"Zelvo-BIN", "--help"}},
      {{"Zelvo-BIN", "--platform", "xcb", "fw.bin"}, {"Zelvo-BIN", "fw.bin"}},
      {{"Zelvo-BIN", "-style=fusion", "-reverse", "-qmljsdebugger=port:1", "--version"},
       {"Zelvo-BIN", "--version"}},
      {{"Zelvo-BIN", "-display", ":1", "--frobnicate"}, {"Zelvo-BIN", "--frobnicate"}},
      // After "--" everything is a file, and so is a file named like an option of Qt's.
      {{"Zelvo-BIN", "--", "-style"}, {"Zelvo-BIN", "--", "-style"}},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    // The filter takes a main-style argv of char pointers, so the literal strings are cast to
    // match.
    for (const char* arg : c.argv) argv.push_back(const_cast<char*>(arg));
    EXPECT_EQ(platform::ArgumentsWithoutQtOptions(static_cast<int>(argv.size()), argv.data()),
              c.expected)
        << c.expected.join(' ').toStdString();
  }
}

TEST(EditorPlacement, CentredAndShrunkToTheFreeArea) {
  struct Case {
    QSize wanted;
    QRect available;
    QRect expected;
  } cases[] = {
      {{800, 500}, {0, 0, 1920, 1080}, {560, 290, 800, 500}},
      {{800, 500}, {1920, 24, 1280, 1000}, {2160, 274, 800, 500}},  // second screen, top panel
      {{1100, 700}, {0, 0, 1024, 600}, {0, 0, 1024, 600}},
      {{900, 700}, {0, 30, 1024, 570}, {62, 30, 900, 570}},
  };
  // For example, 800x500 on (0,0,1920,1080): the area's centre is (959,539), so the left edge is
  // 959-399=560 and the top is 539-249=290.
  for (const Case& c : cases) {
    EXPECT_EQ(startup::CentredGeometry(c.wanted, c.available), c.expected)
        << c.wanted.width() << "x" << c.wanted.height();
  }
}

TEST(EditorIcon, HasPicturesFromTheTitleBarToTheDesktop) {
  // A pixmap needs a running GUI application, which TestApp provides before any drawing.
  testing_support::TestApp();
  const QIcon icon = startup::EditorIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 256}) {
    // Asking for each size exercises the pixmaps drawn for 16, 32 and 256.
    const QImage image = icon.pixmap(size, size).toImage();
    EXPECT_EQ(image.width(), size);
    // Not an empty picture: its middle is opaque.
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
  }
}

class OpenFromOutside : public EditorFixture {
 protected:
  // The current folder is saved because ExpectOpened expects opening a file to move it to the
  // file's folder.
  OpenFromOutside() : saved_cwd_(QDir::currentPath()) {
    image_ = sample::MakeSampleFirmware();
    // The sample is written under its own name in the temporary folder, and that path is what
    // every test opens and compares.
    file_ = QString::fromStdString(dir_.Write("sample.bin", image_.bytes));
  }
  ~OpenFromOutside() override { QDir::setCurrent(saved_cwd_); }

  // What a chosen file fills in: both file boxes, the firmware and the function information.
  void ExpectOpened() {
    EXPECT_EQ(form().Edit8->text(), file_);
    EXPECT_EQ(form().UdfFile1Edit->text(), file_);
    EXPECT_TRUE(
        form().InfoFWEditSize->text().contains(QStringLiteral("(%1 ").arg(sample::kSampleSize)))
        << form().InfoFWEditSize->text().toStdString();
    EXPECT_EQ(form().InfoFunResolution->text(), QString::number(image_.layout.resolution));
    // The brightness read moves the bar and its box together, and chooses nothing to write.
    EXPECT_EQ(form().BrightTrackBar->value(), image_.layout.brightness);
    EXPECT_EQ(form().BrightEdit->text(), QString::number(image_.layout.brightness));
    EXPECT_FALSE(form().BrightButtonWrite->font().bold());
    // Qt names the current folder with '/' everywhere.
    EXPECT_EQ(QDir::toNativeSeparators(QDir::currentPath()),
              QString::fromStdString(dir_.path().string()));
    // A successful open must raise no message box at all.
    EXPECT_TRUE(dialogs().boxes().empty()) << dialogs().LastText();
  }

  // Sends a drag that carries `urls` to `target`, then drops it; true when the drop was taken.
  bool Drop(QWidget* target, const QList<QUrl>& urls) {
    // The data carries the URLs for the file drop and the first URL as text, as a real drag would.
    QMimeData data;
    data.setUrls(urls);
    data.setText(urls.isEmpty() ? QString() : urls[0].toString());
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A refused drag-enter stops here, as a real drag would, and the drop is never sent.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

  TempDir dir_;
  sample::SampleFirmware image_;
  QString file_;
  QString saved_cwd_;
};

// The bar and its number box must agree from the start, before any file is opened.
TEST_F(EditorFixture, TheBrightnessBoxShowsTheBarsPositionFromTheStart) {
  EXPECT_EQ(form().BrightEdit->text(), QString::number(form().BrightTrackBar->value()));
}

TEST_F(OpenFromOutside, AFileNamedOnTheCommandLineOpensAsIfChosen) {
  const auto args = startup::ParseEditorArguments({"Zelvo-BIN", file_});
  ASSERT_TRUE(form().OpenFirmwareFile(args.firmware));
  ExpectOpened();
}

// A name outside ASCII reaches the file layers whole (on Windows not through the ANSI code page).
TEST_F(OpenFromOutside, AFileNamedOutsideAsciiOpensToo) {
  // The file is rewritten under a non-ASCII name, and file_ follows it so ExpectOpened compares
  // the new path.
  file_ = QString::fromStdString(dir_.Write("прошивка камеры.bin", image_.bytes));
  ASSERT_TRUE(form().OpenFirmwareFile(file_));
  ExpectOpened();
}

TEST_F(OpenFromOutside, MissingOrNonRegularFilesAreNamedAndChangeNothing) {
  struct Case {
    QString path;
    bool english;
    const char* told;
  } cases[] = {
      {QString::fromStdString(dir_.File("missing.bin")), false, "Файл не найден: "},
      {QString::fromStdString(dir_.File("missing.bin")), true, "File not found: "},
      {QString::fromStdString(dir_.path().string()), true, "Not a file: "},
  };
  // A marker path in the file box shows that each failed open leaves it untouched.
  form().Edit8->setText(QStringLiteral("/kept.bin"));
  for (const Case& c : cases) {
    SetEnglishMode(c.english);
    // The recorded boxes are cleared so each case counts exactly one error box of its own.
    dialogs().Clear();
    EXPECT_FALSE(form().OpenFirmwareFile(c.path));
    ASSERT_EQ(dialogs().boxes().size(), 1u);
    EXPECT_EQ(dialogs().boxes()[0].icon, platform::Icon::kError);
    // The message is the language's prefix followed by the path exactly as given.
    EXPECT_EQ(QString::fromStdString(dialogs().LastText()), QString::fromUtf8(c.told) + c.path);
    EXPECT_EQ(form().Edit8->text(), QStringLiteral("/kept.bin"));
    EXPECT_TRUE(Messages().isEmpty());
  }
}

TEST_F(OpenFromOutside, ADroppedFileOpensOnTheWindowAndOnTheFileBox) {
  for (QWidget* target : {static_cast<QWidget*>(&form()), static_cast<QWidget*>(form().Edit8)}) {
    SCOPED_TRACE(target->objectName().toStdString());
    // Clearing the box between targets keeps the second drop from passing on the first drop's
    // result.
    form().Edit8->clear();
    EXPECT_TRUE(Drop(target, {QUrl::fromLocalFile(file_)}));
    ExpectOpened();
  }
}

TEST_F(OpenFromOutside, DropsOfNoneOrSeveralOrRemoteFilesAreRefused) {
  // The refused drops are an empty list, the same file twice and a remote address.
  const QList<QUrl> refused[] = {
      {},
      {QUrl::fromLocalFile(file_), QUrl::fromLocalFile(file_)},
      {QUrl(QStringLiteral("https://example.org/fw.bin"))},
  };
  for (const auto& urls : refused) {
    EXPECT_FALSE(Drop(&form(), urls));
    EXPECT_TRUE(form().Edit8->text().isEmpty());
  }
  // A refused drop raises no message box.
  EXPECT_TRUE(dialogs().boxes().empty());
}

}  // namespace
