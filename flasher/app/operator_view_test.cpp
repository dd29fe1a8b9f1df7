// What the operator sees of a work item: the files checked before anything is sent, each stage
// by name with its own bar, an end state that cannot be missed, whole log lines, and the camera
// shared with no other flasher.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScrollBar>
#include <map>

#include "flasher/usb/camera_lock.h"
#include "testing/flasher_window_fixture.h"

namespace ostrel {
namespace {

class OperatorViewTest : public testing_support::FlasherWindowFixture {
 protected:
  FlasherDialog& StartSilentBurn(bool verify, const std::string& extra = "") {
    WriteIni(10, extra);
    FlasherDialog& form = Create();
    form.SilentModeCheck->setChecked(true);
    form.ReadVerifyCheck->setChecked(verify);
    return form;
  }
};

// A note in the firmware box is a question naming it and why, No by default: No sends nothing,
// Yes sends it as the operator chose.
TEST_F(OperatorViewTest, AFileThatDoesNotFitItsRoleIsAskedAboutBeforeAnythingIsSent) {
  dir_.Write("note.bin", "This is not firmware, only a short note.\n");
  FlasherDialog& form = StartSilentBurn(false, "[Backup]\nEnabled=0\n");
  std::string ini = dir_.Read("Isp.ini");
  ini.replace(ini.find("FwFile=fw.bin"), 13, "FwFile=note.bin");
  dir_.Write("Isp.ini", ini);  // read again by the click
  Click(form.IspButton);
  WaitIdle();
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, platform::Buttons::kNoYes);
  EXPECT_EQ(dialogs_.boxes()[0].text, dir_.File("note.bin") +
                                          "\nnot a firmware image: 41 bytes, no BRN header"
                                          "\n\nSend it to the camera anyway?");
  EXPECT_TRUE(camera_.Requests().empty()) << "No is the default: nothing sent";
  EXPECT_TRUE(ButtonsEnabled());
  dialogs_.QueueAnswer(platform::Answer::kYes);
  Click(form.IspButton);
  WaitIdle();
  EXPECT_FALSE(camera_.Requests().empty());
  EXPECT_TRUE(
      LogHas(QString::fromStdString("Sent anyway, as the operator chose: " + dir_.File("note.bin") +
                                    " (not a firmware image: 41 bytes, no BRN header)")));
}

// Each stage shows by name and runs its bar to 100 %; the end state is one line in the window
// and the status bar, with what to do next when the verify fails.
TEST_F(OperatorViewTest, EachStageShowsByNameAndTheEndStateCannotBeMissed) {
  struct Case {
    const char* fault;
    bool ok;
    const char* end;
  } cases[] = {
      {nullptr, true, "Done: firmware burnt and verified."},
      // A byte flipped on the way makes the backup's two read-outs differ: nothing is burnt.
      {"flip-byte", false,
       "FAILED: nothing was burnt (result -1). See the log for why. Then start again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    CameraTakesItsTime();
    if (c.fault) camera_.UpdateFaults([&](CameraFaults& f) { SetCameraFault(c.fault, f); });
    FlasherDialog& form = StartSilentBurn(true);
    std::map<QString, int> most;  // per stage, the bar's highest value
    QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, [&](int value) {
      const QString stage = form.ProgressBar->format().section(' ', 0, 0);
      most[stage] = std::max(most[stage], value);
    });
    Click(form.IspButton);
    WaitIdle();
    LetCameraReturn();
    EXPECT_EQ(most["Backup"], 1000);
    for (const char* stage : {"Download", "Burn", "Read-back", "Compare"}) {
      EXPECT_EQ(most[stage], c.ok ? 1000 : 0) << stage;
    }
    EXPECT_TRUE(form.ResultLine->isVisible());
    EXPECT_EQ(form.ResultLine->text(), QString::fromUtf8(c.end));
    EXPECT_EQ(form.StatusBar->currentMessage(), form.ResultLine->text());
    EXPECT_FALSE(form.ProgressBar->isVisible());
    camera_.UpdateFaults([](CameraFaults& f) { f = CameraFaults{}; });
  }
}

// A long line wraps inside the log at a small screen's size: nothing of it is cut off.
TEST_F(OperatorViewTest, LogLinesWrapAndStayWholeAt1024x600) {
  FlasherDialog& form = StartSilentBurn(false);
  ASSERT_LE(form.minimumSizeHint().width(), 1024);
  ASSERT_LE(form.minimumSizeHint().height(), 600);
  form.resize(1024, 600);
  // The advice, and a line that names a deep path: both far wider than the log.
  const QString advice =
      QStringLiteral(
          "The camera did not come back within 60 s. Check the USB cable and that the camera is "
          "in setup mode, then start again. ") +
      QStringLiteral("Nothing sent: cannot write ") + QString(20, 'd') +
      QStringLiteral("/firmware/of/the/camera/kept/in/a/deep/folder/fw.bin.raw: Permission denied");
  form.AddLog(advice.toStdString());
  QCoreApplication::processEvents();
  QListWidget* log = form.LogList;
  const QRect rect = log->visualItemRect(log->item(log->count() - 1));
  EXPECT_LE(rect.width(), log->viewport()->width());
  const QRect needed =
      QFontMetrics(log->font())
          .boundingRect(QRect(0, 0, rect.width(), 10000), Qt::TextWordWrap, advice);
  EXPECT_GE(rect.height(), needed.height()) << "the wrapped line is shown whole";
  EXPECT_GT(needed.height(), QFontMetrics(log->font()).height()) << "it did need to wrap";
  EXPECT_FALSE(log->horizontalScrollBar()->isVisible());
}

TEST_F(OperatorViewTest, VerCheckWithoutACameraPointsAtTheDoctor) {
  FlasherDialog& form = StartSilentBurn(false);
  camera_.Unplug();
  Click(form.VerCheckButton);
  WaitIdle();
  const QStringList log = form.LogLines();
  ASSERT_GE(log.size(), 2);
  EXPECT_EQ(log[log.size() - 2], "Get AP Version Failed!");
  EXPECT_EQ(log.back(), "No camera found: run \"ostrel-cli doctor\" to see why and what to do.");
}

// Another flasher holding the camera stops a work item before anything is sent; the window
// holds the camera while its own work item runs, and lets it go at the end.
TEST_F(OperatorViewTest, TheCameraIsNeverSharedWithAnotherFlasher) {
  camera_lock_ = dir_.File("camera.lock");
  CameraTakesItsTime();  // so that the work item is seen running while the camera restarts
  FlasherDialog& form = StartSilentBurn(false);
  CameraLock other;
  ASSERT_TRUE(other.TryTake(camera_lock_));
  Click(form.IspButton);
  WaitIdle();
  EXPECT_TRUE(LogHas(QString::fromStdString(CameraBusyText(camera_lock_))));
  EXPECT_TRUE(camera_.Requests().empty());
  other.Release();
  Click(form.IspButton);
  WaitIdle();  // the first stage done, the camera's return awaited
  EXPECT_TRUE(form.WorkItemRunning());
  EXPECT_FALSE(other.TryTake(camera_lock_)) << "the window holds the camera while it works";
  LetCameraReturn();
  EXPECT_TRUE(LogHas("ISP Write File OK !!!"));
  EXPECT_TRUE(other.TryTake(camera_lock_)) << "and lets it go at the end";
}

}  // namespace
}  // namespace ostrel
