/*
 * Tests of the editor's main window, driven through EditorFixture, which supplies the window, a
 * fake shell that records opened addresses and started programs, fake dialogs that answer file
 * requests from a queue, and the program folders. The checks cover the caption and About text, the
 * six tabs, the back and close buttons, the link labels, and the order in which the flasher is
 * looked for before it is started. Tests that change the current directory save it first and set
 * it back at the end.
 */
#include "editor/shell/tform1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "testing/editor_fixture.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::EditorFixture;

// The flasher's file as each system names programs.
#ifdef _WIN32
constexpr char kFlasher[] = "Zelvo.exe";
#else
// The flasher's file name on each system; the tests write placeholder files under this name to
// stand for the flasher.
constexpr char kFlasher[] = "Zelvo";
#endif

TEST_F(EditorFixture, CaptionAndAboutEndInTheVersionAfterOneBlank) {
  const QString caption = form().windowTitle();
  // This check and the next together pin exactly one blank before the version: with two blanks the
  // first still passes but the second fails.
  EXPECT_TRUE(caption.endsWith(QStringLiteral(" 1.0.6.0 beta 11112011"))) << caption.toStdString();
  EXPECT_FALSE(caption.endsWith(QStringLiteral("  1.0.6.0 beta 11112011")));
  EXPECT_TRUE(caption.startsWith(QStringLiteral("Zelvo-BIN ")));
  EXPECT_EQ(form().AboutLabel->text(), caption);
  // The open dialog starts in the program's own folder.
  EXPECT_EQ(form().OpenDialog1.initial_dir, form().ProgramDir().toStdString());
}

// The place the start-up chose for the editor's files (the user's folder of an installed copy)
// is where the window names and looks for them.
TEST_F(EditorFixture, TheFilesLiveWhereTheStartUpPutThem) {
  testing_support::TempDir user;
  // A user-folder choice rooted in a temporary directory; the third field is left empty.
  const zelvo::locations::Choice choice{zelvo::locations::Place::kUserFolder, user.path().string(),
                                        ""};
  const ProgramFolders folders(choice);
  // The fixture's services are copied and only the folders are swapped, so this window sees the
  // temporary place and the fixture's own window is left alone.
  EditorServices with_place = services();
  with_place.folders = &folders;
  const QString saved = QDir::currentPath();
  TForm1 window(with_place);
  window.FormCreate();
  EXPECT_EQ(window.FilesLabel->text(),
            QString::fromStdString(zelvo::locations::Describe(choice, /*russian=*/true)));
  // The Config.txt tab is shown before its label is read; the expected path is the place's
  // Config/Config.txt, with the system's own separators.
  window.PageControl1->setCurrentWidget(window.TabSheet5);
  EXPECT_EQ(window.ConfigTxtFileLabel->text(),
            QString::fromUtf8("Файл: ") +
                QDir::toNativeSeparators(QString::fromStdString(user.path().string()) +
                                         QStringLiteral("/Config/Config.txt")));
  QDir::setCurrent(saved);
}

TEST_F(EditorFixture, SixTabsInOrderAndFirstActive) {
  const char* captions[] = {"Поиск в файле",         "Помощь",
                            "О программе",           "Настройки(Udf.bin)",
                            "Config.txt(ZUD Zelvo)", "Дополнительно"};
  // ASSERT rather than EXPECT, so the loop below never asks for a tab that does not exist.
  ASSERT_EQ(form().PageControl1->count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(form().PageControl1->tabText(i), QString::fromUtf8(captions[i]));
    // Pages are named TabSheet1 to TabSheet6 in tab order.
    EXPECT_EQ(form().PageControl1->widget(i)->objectName(),
              QStringLiteral("TabSheet%1").arg(i + 1));
  }
  EXPECT_EQ(form().PageControl1->currentWidget(), form().TabSheet1);
}

TEST_F(EditorFixture, EveryBackButtonShowsTheFirstTabAndKeepsTheWindow) {
  form().show();
  const char* backs[] = {"HelpExitButton", "AboutExitButton", "UdfExitButton",
                         "ConfigTxtExitButton", "Button8"};
  // Back button i sits on the page at index i + 1, so the five buttons cover every tab after the
  // first.
  for (int i = 0; i < 5; ++i) {
    form().PageControl1->setCurrentIndex(i + 1);
    Click(backs[i]);
    EXPECT_EQ(form().PageControl1->currentWidget(), form().TabSheet1) << backs[i];
    EXPECT_TRUE(form().isVisible());
  }
  // Unlike the back buttons, Button12 hides the window.
  Click("Button12");
  EXPECT_FALSE(form().isVisible());
}

TEST_F(EditorFixture, LinkLabelsOpenTheirAddressesAndRestoreTheirLook) {
  form().SiteLabelClick();
  form().ForumLabelClick();
  // Each click opens exactly one address, and the two labels open different ones.
  ASSERT_EQ(shell().opened.size(), 2u);
  EXPECT_NE(shell().opened[0], shell().opened[1]);
  // Hovering underlines the label; afterwards the underline goes, but the bold blue look stays.
  form().SiteLabel->Highlight();
  EXPECT_TRUE(form().SiteLabel->font().underline());
  form().SiteLabel->Unhighlight();
  EXPECT_FALSE(form().SiteLabel->font().underline());
  EXPECT_TRUE(form().SiteLabel->font().bold());
  EXPECT_TRUE(form().SiteLabel->styleSheet().contains(QStringLiteral("blue")));
}

TEST_F(EditorFixture, FlasherStartsFromTheCurrentDirectoryElseThroughThePicker) {
  testing_support::TempDir dir;
  const QString saved = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(dir.path().string()));

  // Step one: with no flasher in the current directory and the picker cancelled, the picker is
  // asked once, suggesting the flasher's name, and nothing is started.
  dialogs().QueueFile(std::nullopt);
  Click("Button5");
  ASSERT_EQ(dialogs().file_requests().size(), 1u);
  EXPECT_EQ(dialogs().file_requests()[0].initial_file, "Zelvo.exe");
  EXPECT_TRUE(shell().started.empty());

  // Step two: a file picked under any name is started as it is.
  const std::string picked = dir.Write("other-flasher", "x");
  dialogs().QueueFile(picked);
  Click("Button5");
  ASSERT_EQ(shell().started.size(), 1u);
  EXPECT_EQ(shell().started[0].program, picked);

  dir.Write(kFlasher, "x");
  // Earlier requests are cleared so that the check after the click only sees new ones.
  dialogs().Clear();
  Click("Button5");
  EXPECT_TRUE(dialogs().file_requests().empty());
  ASSERT_EQ(shell().started.size(), 2u);
  EXPECT_EQ(shell().started[1].program, dir.File(kFlasher));
  QDir::setCurrent(saved);
}

// With no flasher in the working directory, the copy in the program folder is started, and it runs
// in the current directory rather than its own.
TEST_F(EditorFixture, AnInstalledFlasherBesideTheEditorStartsInTheCurrentDirectory) {
  testing_support::TempDir program, work;
  program.Write(kFlasher, "x");
  folders().SetProgramDir(QString::fromStdString(program.path().string()));
  const QString saved = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(work.path().string()));

  Click("Button5");
  EXPECT_TRUE(dialogs().file_requests().empty());
  ASSERT_EQ(shell().started.size(), 1u);
  EXPECT_EQ(shell().started[0].program, program.File(kFlasher));
  EXPECT_EQ(shell().started[0].working_dir, work.path().string());

  // One in the current directory still comes first.
  work.Write(kFlasher, "x");
  // A flasher in the current directory wins over the one in the program folder.
  Click("Button5");
  ASSERT_EQ(shell().started.size(), 2u);
  EXPECT_EQ(shell().started[1].program, work.File(kFlasher));
  QDir::setCurrent(saved);
}

}  // namespace
