/*
 * Drives the window's update buttons end to end against a local server and a temporary
 * installation. The fixture copies the installation's settings into the form and puts a recording
 * progress double in place of the dialog. Each test then serves a descriptor, and sometimes a
 * release and its signature, clicks a button, and checks four things: the executable's bytes, the
 * message boxes, the programs started and pages opened through the shell, and whether the window
 * is still shown. Tests that need the updater skip in a build without it, and the two built-off
 * tests skip in a build with it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <filesystem>

#include "editor/updater/local_update_server.h"
#include "editor/updater/tinet_updater.h"
#include "testing/editor_fixture.h"

namespace {

using update_testing::Installation;
using update_testing::kNewRelease;
using update_testing::LocalServer;

// The progress dialog's double: records what the window showed and presses Cancel once a
// transfer has brought `cancel_at` bytes.
class RecordingProgress : public updater::UpdateProgress {
 public:
  // Every check run appends its text, so `started.size()` counts the runs and can be compared with
  // `finished`.
  void Start(const std::string& text) override { started.push_back(text); }
  void Advance(uint64_t received, uint64_t total) override {
    // A transfer counts as whole only when `received` reaches `total`. For example, the release's
    // byte count is recorded once its last byte arrives.
    if (received == total) whole.push_back(total);
    most = std::max(most, received);
    // A `cancel_at` of 0 never cancels. Once set, `cancel` is never reset, so every later poll
    // also reads a cancel.
    if (cancel_at && received >= cancel_at) cancel = true;
  }
  bool CancelRequested() const override { return cancel; }
  void Finish() override { ++finished; }

  std::vector<std::string> started;
  std::vector<uint64_t> whole;  // totals of the transfers seen complete
  uint64_t most = 0;
  uint64_t cancel_at = 0;
  bool cancel = false;
  int finished = 0;
};

class UpdateButtons : public testing_support::EditorFixture {
 protected:
  // `install_` is built from `server_`, which works because members are initialised in declaration
  // order and `server_` is declared first.
  UpdateButtons() : install_(server_) {
    form().UpdateSettings = install_.settings;
    // The form keeps a pointer to `progress_`, a fixture member, so the double lives as long as
    // the form under test.
    form().SetUpdateProgress(&progress_);
  }
  LocalServer server_;
  Installation install_;
  RecordingProgress progress_;
};

TEST_F(UpdateButtons, VerifiedUpdateSaysSoInTheInterfaceLanguageAndRestarts) {
  if (!updater::UpdaterEnabled()) GTEST_SKIP() << "built with ZELVO_UPDATER=OFF";
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewRelease));
  server_.Serve("zelvo-bin/updates.ini",
                "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/files/Zelvo-BIN") + "\n");
  struct Case {
    bool english;
    const char* success;
  } cases[] = {{false, "Обновление прошло удачно!"}, {true, "Update went successfully!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.success);
    // The previous iteration swapped in the new release, so the old one is written back to give
    // each language a newer version to install.
    testing_support::WriteFileBytes(install_.executable, update_testing::kOldRelease);
    SetEnglishMode(c.english);
    form().show();
    dialogs().Clear();
    shell().started.clear();
    shell().opened.clear();
    Click("Button33");
    EXPECT_EQ(testing_support::ReadFileBytes(install_.executable), kNewRelease);
    ASSERT_EQ(dialogs().boxes().size(), 2u);  // the offer, then the success
    EXPECT_EQ(dialogs().LastText(), c.success);
    // The work ran behind the progress dialog, which saw the release arrive whole.
    EXPECT_EQ(progress_.started.back(),
              c.english ? "Checking for updates..." : "Проверка обновления...");
    // `progress_` is not reset between the cases, so both counts add up over the iterations. They
    // stay equal as long as each Start is matched by a Finish.
    EXPECT_EQ(progress_.finished, static_cast<int>(progress_.started.size()));
    // `sizeof kNewRelease - 1` is the release's length without the array's terminating NUL, the
    // total the download reports when it is whole.
    EXPECT_NE(std::find(progress_.whole.begin(), progress_.whole.end(), sizeof kNewRelease - 1),
              progress_.whole.end());
    EXPECT_TRUE(form().Button33->isEnabled());
    // On success the info page is opened once, the swapped executable is started by its full path,
    // and the window hides.
    EXPECT_EQ(shell().opened, std::vector<std::string>{
                                  "https://zelvo-bin.example.org/index.php?do=static&page=free"});
    ASSERT_EQ(shell().started.size(), 1u);
    EXPECT_EQ(shell().started[0].program, install_.executable);
    EXPECT_FALSE(form().isVisible());
  }
}

// No `.sig` is served, so verification rejects the release. No language is set here, and the
// Russian wording is expected.
TEST_F(UpdateButtons, RejectedReleaseNeitherRestartsNorOpensThePage) {
  if (!updater::UpdaterEnabled()) GTEST_SKIP() << "built with ZELVO_UPDATER=OFF";
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("zelvo-bin/updates.ini",
                "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/files/Zelvo-BIN") + "\n");
  form().show();
  Click("Button33");
  EXPECT_EQ(testing_support::ReadFileBytes(install_.executable), update_testing::kOldRelease);
  EXPECT_NE(dialogs().LastText().find("Обновление отклонено"), std::string::npos);
  EXPECT_TRUE(shell().started.empty());
  EXPECT_TRUE(shell().opened.empty());
  EXPECT_TRUE(form().isVisible());
}

TEST_F(UpdateButtons, CancelInTheProgressDialogStopsTheDownloadAndKeepsTheWindow) {
  if (!updater::UpdaterEnabled()) GTEST_SKIP() << "built with ZELVO_UPDATER=OFF";
  server_.Serve("zelvo-bin/updates.ini",
                "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/trickle/Zelvo-BIN") + "\n");
  // The trickle path sends slowly, so the double presses Cancel after 1 KiB, well before the
  // transfer ends.
  progress_.cancel_at = 1024;
  form().show();
  Click("Button33");
  EXPECT_TRUE(progress_.cancel);
  EXPECT_GE(progress_.most, 1024u);
  EXPECT_EQ(progress_.finished, 1);
  ASSERT_EQ(dialogs().boxes().size(), 1u);  // the offer; a cancel needs no box
  // Only the program file is left in the folder, so the partial download was removed.
  EXPECT_EQ(install_.Files(), std::vector<std::string>{update_testing::kProgramName});
  EXPECT_TRUE(shell().started.empty());
  EXPECT_TRUE(form().isVisible());
  EXPECT_TRUE(form().Button33->isEnabled());
}

TEST_F(UpdateButtons, AReleaseThatCannotBePutInPlaceIsToldAndNothingRestarts) {
  if (!updater::UpdaterEnabled()) GTEST_SKIP() << "built with ZELVO_UPDATER=OFF";
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewRelease));
  server_.Serve("zelvo-bin/updates.ini",
                "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/files/Zelvo-BIN") + "\n");
  // The old file's name is taken by a folder with something in it: the first rename fails.
  std::filesystem::create_directories(install_.folder.path() / "Zelvo-BIN.old" / "x");
  SetEnglishMode(true);
  form().show();
  Click("Button33");
  EXPECT_EQ(testing_support::ReadFileBytes(install_.executable), update_testing::kOldRelease);
  ASSERT_EQ(dialogs().boxes().size(), 2u);
  // `rfind(text, 0) == 0` is a prefix test: after the path, the message goes on with the system's
  // reason, which differs by platform.
  EXPECT_EQ(dialogs().LastText().rfind("The new release could not be put in place; this version "
                                       "keeps running.\ncannot rename " +
                                           install_.executable,
                                       0),
            0u)
      << dialogs().LastText();
  // The failed swap also removes the verified download it could not put in place.
  EXPECT_FALSE(std::filesystem::exists(install_.folder.path() / "Zelvo-BIN.new"));
  EXPECT_TRUE(shell().started.empty());
  EXPECT_TRUE(form().isVisible());
}

TEST(ReleaseStamp, TheEditorsProgramFileNamesItsVersion) {
  const auto program = testing_support::ReadFileBytes(ZELVO_EDITOR_PROGRAM);
  // The built program file must carry a release stamp equal to the version the editor reports, or
  // a signed release could not prove which version it is.
  EXPECT_EQ(updater::StampedVersion(program), kEditorVersion);
}

TEST_F(UpdateButtons, ButtonsOnTheFirstTabAndRestartByTheFullPath) {
  EXPECT_EQ(form().Button33->text(), QString::fromUtf8("Проверить обновление"));
  EXPECT_EQ(form().Button34->text(), QString::fromUtf8("Перезапуск"));
  EXPECT_TRUE(form().TabSheet1->isAncestorOf(form().Button33));
  // The restart button works in either build. Only the update button follows UpdaterEnabled.
  EXPECT_EQ(form().Button33->isEnabled(), updater::UpdaterEnabled());
  form().show();
  Click("Button34");
  EXPECT_FALSE(form().isVisible());
  ASSERT_EQ(shell().started.size(), 1u);
  EXPECT_EQ(shell().started[0].program, install_.executable);
  EXPECT_EQ(shell().started[0].working_dir, install_.folder.path().string());
  EXPECT_TRUE(dialogs().boxes().empty());
  // Unset, it is the running program, in the system's form (Qt spells it with '/').
  form().UpdateSettings.executable_path.clear();
  Click("Button34");
  ASSERT_EQ(shell().started.size(), 2u);
  const QString self = QCoreApplication::applicationFilePath();
  // The comparison uses the native separators because the restart passes the path in the system's
  // form.
  EXPECT_EQ(shell().started[1].program, QDir::toNativeSeparators(self).toStdString());
  EXPECT_EQ(shell().started[1].working_dir,
            QDir::toNativeSeparators(QFileInfo(self).absolutePath()).toStdString());
}

TEST_F(UpdateButtons, BuiltOffTheUpdaterNeverDownloads) {
  if (updater::UpdaterEnabled()) GTEST_SKIP() << "built with ZELVO_UPDATER=ON";
  server_.Serve("zelvo-bin/updates.ini",
                "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/files/Zelvo-BIN") + "\n");
  EXPECT_FALSE(form().Button33->isEnabled());
  // The button is disabled, so the update is run directly to show that even a call from code
  // downloads nothing and only says why.
  form().RunUpdate();
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find("Обновление отключено"), std::string::npos);
  EXPECT_EQ(install_.Files(), std::vector<std::string>{update_testing::kProgramName});
}

// The switched-off button still tells why when pointed at, in the window's language: the
// wording of each build (package manager, installer) has its English.
TEST_F(UpdateButtons, BuiltOffTheButtonSaysWhyInBothLanguages) {
  if (updater::UpdaterEnabled()) GTEST_SKIP() << "built with ZELVO_UPDATER=ON";
  QWidget* button = form().Button33;
  QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), button->mapToGlobal(QPointF(2, 2)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // The button is disabled, so a mouse move is sent to it directly, and the status bar is expected
  // to show the reason.
  QCoreApplication::sendEvent(button, &move);
  const QString russian = form().StatusBar1->currentMessage();
  EXPECT_TRUE(russian.startsWith(QString::fromUtf8("Обновление отключено в этой сборке: ")))
      << russian.toStdString();
  // Switching the language must rewrite the status message that is already shown, not only later
  // ones.
  form().LanguageButtonClick();
  const QString english = form().StatusBar1->currentMessage();
  EXPECT_TRUE(english.startsWith(QStringLiteral("Updates are off in this build: ")))
      << english.toStdString();
  // Latin-1 and UTF-8 bytes agree only for characters below 128, so this holds only when the
  // English reason is plain ASCII.
  EXPECT_EQ(english.toLatin1(), english.toUtf8()) << english.toStdString();
}

}  // namespace
