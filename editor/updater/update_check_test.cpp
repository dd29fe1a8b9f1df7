#include <gtest/gtest.h>

#include "editor/updater/local_update_server.h"
#include "testing/editor_fixture.h"

namespace {

using update_testing::Installation;
using update_testing::kNewRelease;
using update_testing::LocalServer;

class UpdateButtons : public testing_support::EditorFixture {
 protected:
  UpdateButtons() : install_(server_) { form().UpdateSettings = install_.settings; }
  LocalServer server_;
  Installation install_;
};

TEST_F(UpdateButtons, VerifiedUpdateSaysSoInTheInterfaceLanguageAndRestarts) {
  if (!updater::kUpdaterEnabled) GTEST_SKIP() << "built with ZELVO_UPDATER=OFF";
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
    EXPECT_EQ(shell().opened, std::vector<std::string>{
                                  "https://zelvo-bin.example.org/index.php?do=static&page=free"});
    ASSERT_EQ(shell().started.size(), 1u);
    EXPECT_EQ(shell().started[0].program, install_.executable);
    EXPECT_FALSE(form().isVisible());
  }
}

TEST_F(UpdateButtons, RejectedReleaseNeitherRestartsNorOpensThePage) {
  if (!updater::kUpdaterEnabled) GTEST_SKIP() << "built with ZELVO_UPDATER=OFF";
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

TEST_F(UpdateButtons, ButtonsOnTheFirstTabAndRestartByTheFullPath) {
  EXPECT_EQ(form().Button33->text(), QString::fromUtf8("Проверить обновление"));
  EXPECT_EQ(form().Button34->text(), QString::fromUtf8("Перезапуск"));
  EXPECT_TRUE(form().TabSheet1->isAncestorOf(form().Button33));
  EXPECT_EQ(form().Button33->isEnabled(), updater::kUpdaterEnabled);
  form().show();
  Click("Button34");
  EXPECT_FALSE(form().isVisible());
  ASSERT_EQ(shell().started.size(), 1u);
  EXPECT_EQ(shell().started[0].program, install_.executable);
  EXPECT_TRUE(dialogs().boxes().empty());
}

TEST_F(UpdateButtons, BuiltOffTheUpdaterNeverDownloads) {
  if (updater::kUpdaterEnabled) GTEST_SKIP() << "built with ZELVO_UPDATER=ON";
  server_.Serve("zelvo-bin/updates.ini",
                "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/files/Zelvo-BIN") + "\n");
  EXPECT_FALSE(form().Button33->isEnabled());
  form().RunUpdate();
  ASSERT_EQ(dialogs().boxes().size(), 1u);
  EXPECT_NE(dialogs().LastText().find("Обновление отключено"), std::string::npos);
  EXPECT_EQ(install_.Files(), std::vector<std::string>{"Zelvo-BIN"});
}

}  // namespace
