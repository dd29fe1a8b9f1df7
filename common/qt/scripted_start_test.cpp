/*
 * Tests the scripted start: PrintedDialogs' answers, output and error count, and RunScriptedClicks
 * against a small window built for each test. The fixture creates one offscreen application for
 * the whole suite. It builds a tab widget with a Burn button on the second tab that asks a yes/no
 * question, and a disabled Update button on the first. Run captures stdout, spins a local event
 * loop until finish is called, and returns the exit code.
 */
#include "common/qt/scripted_start.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <string>

#include "testing/offscreen_app.h"

namespace platform {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct QuestionCase {
  Buttons buttons;
  Answer answer;
};

// Nobody sits at a scripted start: no question may come back as agreement.
TEST(PrintedDialogsTest, AnswersEveryQuestionWithItsRefusal) {
  // Each Buttons value is paired with its refusing answer; kOk offers no refusal and stays kOk.
  const QuestionCase cases[] = {
      {Buttons::kOk, Answer::kOk},    {Buttons::kOkCancel, Answer::kCancel},
      {Buttons::kYesNo, Answer::kNo}, {Buttons::kYesNoCancel, Answer::kCancel},
      {Buttons::kNoYes, Answer::kNo},
  };
  for (const QuestionCase& c : cases) {
    PrintedDialogs dialogs;
    CaptureStdout();
    const Answer answer = dialogs.MessageBox("Question", "Burn it?", Icon::kQuestion, c.buttons);
    const std::string printed = GetCapturedStdout();
    EXPECT_EQ(answer, c.answer) << "buttons " << static_cast<int>(c.buttons);
    // A question icon adds no marker to the line; only kError adds "(error)".
    EXPECT_EQ(printed, "box: Question: Burn it?\n");
    EXPECT_EQ(dialogs.errors(), 0);
  }
}

TEST(PrintedDialogsTest, CountsErrorBoxesAndCancelsPickers) {
  PrintedDialogs dialogs;
  CaptureStdout();
  dialogs.MessageBox("Zelvo-BIN", "cannot read x.bin", Icon::kError, Buttons::kOk);
  // A picker prints only its title and returns nullopt, and only the error box counts toward
  // errors().
  EXPECT_EQ(dialogs.OpenFile(Dialogs::FileRequest{"Open BIN", "", "", {}}), std::nullopt);
  EXPECT_EQ(dialogs.BrowseFolder("Choose a folder", "/"), std::nullopt);
  EXPECT_EQ(GetCapturedStdout(),
            "box (error): Zelvo-BIN: cannot read x.bin\n"
            "picker cancelled: Open BIN\n"
            "picker cancelled: Choose a folder\n");
  EXPECT_EQ(dialogs.errors(), 1);
}

// A window whose Burn button asks first, as the flasher does, on a tab of its own.
class ScriptedWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // argc and argv are static because QApplication keeps referring to them while it lives. app is
    // static so the suite builds it only once.
    static int argc = 1;
    static char name[] = "common_qt_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = testing_support::NewOffscreenApp(argc, argv);
    (void)app;
  }

  ScriptedWindowTest() {
    // Widgets created with a parent are deleted along with window_; the two pages become children
    // of tabs once added.
    auto* tabs = new QTabWidget(&window_);
    auto* first = new QWidget;
    auto* second = new QWidget;
    tabs->addTab(first, QStringLiteral("Start"));
    tabs->addTab(second, QStringLiteral("Burn"));
    auto* burn = new QPushButton(QStringLiteral("Burn"), second);
    burn->setObjectName(QStringLiteral("BurnButton"));
    QObject::connect(burn, &QPushButton::clicked, [this, tabs] {
      // Records whether the Burn tab (index 1) was brought up before the click; the tab widget
      // starts on index 0.
      burn_tab_shown_ = tabs->currentIndex() == 1;
      // PrintedDialogs answers kYesNo with kNo, so burnt_ stays false unless that answer changes.
      if (dialogs_.MessageBox("Question", "Are you sure?", Icon::kQuestion, Buttons::kYesNo) ==
          Answer::kYes) {
        burnt_ = true;
      }
    });
    auto* off = new QPushButton(QStringLiteral("Update"), first);
    off->setObjectName(QStringLiteral("UpdateButton"));
    off->setEnabled(false);
    // Any click that reached this disabled button would set burnt_, and the test would catch it.
    QObject::connect(off, &QPushButton::clicked, [this] { burnt_ = true; });
  }

  // Runs the clicks to their end; the printed report goes into `printed`.
  int Run(const QStringList& clicks, std::string& printed) {
    QEventLoop loop;
    // Stays -1 if finish never runs; loop.exec() returns only once finish has called quit.
    int code = -1;
    CaptureStdout();
    RunScriptedClicks(&window_, clicks, dialogs_, [&](int c) {
      code = c;
      loop.quit();
    });
    // The zero-delay timer posted by RunScriptedClicks fires inside this loop.
    loop.exec();
    printed = GetCapturedStdout();
    return code;
  }

  QWidget window_;
  PrintedDialogs dialogs_;
  bool burnt_ = false;
  bool burn_tab_shown_ = false;
};

TEST_F(ScriptedWindowTest, ClickedBurnIsAskedAndRefused) {
  window_.setWindowTitle(QStringLiteral("Ostrel"));
  std::string printed;
  // The question is refused, yet the run returns 0 because a question box is no error box.
  EXPECT_EQ(Run({QStringLiteral("BurnButton")}, printed), 0);
  EXPECT_FALSE(burnt_);
  EXPECT_TRUE(burn_tab_shown_);
  EXPECT_EQ(printed,
            "box: Question: Are you sure?\n"
            "clicked BurnButton: Burn\n"
            "caption: Ostrel\n");
}

TEST_F(ScriptedWindowTest, DisabledButtonIsNamedAndMissingOneEndsWithOne) {
  std::string printed;
  // Order matters: Update is reported as disabled and skipped, the missing name sets 1 and stops
  // the run, so BurnButton is never reached.
  EXPECT_EQ(Run({QStringLiteral("UpdateButton"), QStringLiteral("NoSuchButton"),
                 QStringLiteral("BurnButton")},
                printed),
            1);
  EXPECT_FALSE(burnt_);
  EXPECT_NE(printed.find("disabled UpdateButton: Update\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("no button NoSuchButton\n"), std::string::npos) << printed;
  // The run stops at the missing button.
  EXPECT_EQ(printed.find("BurnButton"), std::string::npos) << printed;
}

}  // namespace
}  // namespace platform
