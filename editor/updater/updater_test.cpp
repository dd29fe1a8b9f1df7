#include <gtest/gtest.h>

#include <filesystem>

#include "editor/updater/http_download.h"
#include "editor/updater/local_update_server.h"
#include "editor/updater/self_update.h"
#include "editor/updater/tinet_updater.h"
#include "testing/fake_services.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using update_testing::Installation;
using update_testing::kNewRelease;
using update_testing::kOldRelease;
using update_testing::LocalServer;
using updater::UpdateOutcome;

constexpr char kVersion[] = "1.0.6.0 beta 11112011";
constexpr char kLatest[] = "Вы имеете самую новую версию!\nYou have the latest version!";

class UpdateTest : public ::testing::Test {
 protected:
  UpdateTest() : install_(server_) {}

  void ServeDescriptor(const std::string& body) { server_.Serve("zelvo-bin/updates.ini", body); }
  // A newer descriptor whose File is `file_path` on the local server.
  void ServeNewer(const std::string& file_path) {
    ServeDescriptor("[Zelvo-BIN]\r\nVersion=1.0.7.0\r\nDescriptor=Faster search\r\nFile=" +
                    server_.Url(file_path) + "\r\n");
  }
  UpdateOutcome Run(bool english = false) {
    return updater::DownloadVerifyAndSwap(install_.settings,
                                          updater::PathsBeside(install_.executable), kVersion,
                                          dialogs_, clock_, english);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : dialogs_.boxes()) texts.push_back(b.text);
    return texts;
  }
  void ExpectRunningReleaseKept() {
    EXPECT_EQ(ReadFileBytes(install_.executable), kOldRelease);
    EXPECT_EQ(install_.Files(), std::vector<std::string>{"Zelvo-BIN"});
  }

  LocalServer server_;
  Installation install_;
  testing_support::ScriptedDialogs dialogs_;
  testing_support::VirtualClock clock_;
};

TEST(UpdateDescriptor, TemporaryNameFollowsTheLocalTime) {
  EXPECT_EQ(updater::TInetUpdater::DescriptorTempPath("/opt/z", {2011, 11, 3, 9, 5, 7}),
            "/opt/z/03112011090507.ini");
  const auto paths = updater::PathsBeside("/opt/z/Zelvo-BIN.exe");
  EXPECT_EQ(paths.new_file, "/opt/z/Zelvo-BIN.new");
  EXPECT_EQ(paths.old_file, "/opt/z/Zelvo-BIN.old");
  EXPECT_EQ(updater::PathsBeside("/opt/z/Zelvo-BIN").new_file, "/opt/z/Zelvo-BIN.new");
}

// What each descriptor leads to, the operator cancelling any offer.
TEST_F(UpdateTest, DescriptorAnswers) {
  ASSERT_NE(server_.port(), 0) << "python3 http.server did not start";
  // Its length comes from the array: a counted length once read a byte past its end.
  static constexpr char kGarbage[] = "\x00\xff[[=\n\x01\x02=]]\n";
  struct Case {
    const char* name;
    std::string descriptor;  // "" = not served (404)
    std::vector<std::string> boxes;
    bool offered;
  } cases[] = {
      {"same version apart from spaces",
       "[Zelvo-BIN]\nVersion=  \t1.0.6.0 beta 11112011 \t\nFile=" + server_.Url("/r") + "\n",
       {kLatest},
       false},
      {"older version still offered",
       "[zelvo-bin]\nVersion=1.0.5.0\nDescriptor=Rollback\nFile=" + server_.Url("/r") + "\n",
       {},
       true},
      {"no Version key", "[Zelvo-BIN]\nFile=" + server_.Url("/r") + "\n", {kLatest}, false},
      {"newer without File is silent", "[Zelvo-BIN]\nVersion=1.0.7.0\n", {}, false},
      {"no section", "[Other]\nVersion=9\n", {kLatest}, false},
      {"garbage",
       std::string(kGarbage, sizeof kGarbage - 1) + std::string(3000, '\xfe'),
       {kLatest},
       false},
      {"not on the server", "", {kLatest}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.descriptor.empty()) ServeDescriptor(c.descriptor);
    dialogs_.Clear();
    dialogs_.QueueAnswer(platform::Answer::kCancel);
    const std::string descriptor_url = c.descriptor.empty() ? server_.Url("/missing/updates.ini")
                                                            : install_.settings.descriptor_url;
    auto settings = install_.settings;
    settings.descriptor_url = descriptor_url;
    const auto outcome = updater::DownloadVerifyAndSwap(
        settings, updater::PathsBeside(install_.executable), kVersion, dialogs_, clock_, false);
    EXPECT_EQ(outcome, UpdateOutcome::kNoUpdate);
    std::vector<std::string> want = c.boxes;
    if (c.offered) {
      ASSERT_EQ(dialogs_.boxes().size(), 1u);
      EXPECT_EQ(dialogs_.boxes()[0].title, "Доступно обновление");
      EXPECT_EQ(dialogs_.boxes()[0].buttons, platform::Buttons::kOkCancel);
    } else {
      EXPECT_EQ(BoxTexts(), want);
    }
    // Cancel or no offer: the executable is untouched, no new file, no descriptor left over.
    ExpectRunningReleaseKept();
  }
}

TEST_F(UpdateTest, OfferShowsBothVersionsAndTheChanges) {
  ServeDescriptor(
      "[Zelvo-BIN]\nVersion=1.0.7.0\nDescriptor=\xcd\xee\xe2\xfb\xe9 \xef\xee\xe8\xf1\xea\n"
      "File=" +
      server_.Url("/r") + "\n");
  dialogs_.QueueAnswer(platform::Answer::kCancel);
  EXPECT_EQ(Run(), UpdateOutcome::kNoUpdate);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text,
            "Доступна более новая версия.\nТекущая версия приложения:     1.0.6.0 beta 11112011\n"
            "Версия предлагаемая сервером: 1.0.7.0\nИзменения: \nНовый поиск\n"
            "Вы хотите скачать новую версию?");
}

TEST_F(UpdateTest, SignedReleaseIsSwappedInAndStaysExecutable) {
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewRelease));
  ServeNewer("/files/Zelvo-BIN");
  // Leftovers of an earlier update are cleared first.
  install_.folder.Write("Zelvo-BIN.old", "older");
  install_.folder.Write("Zelvo-BIN.new", "partial");

  EXPECT_EQ(Run(), UpdateOutcome::kSwapped);
  EXPECT_EQ(ReadFileBytes(install_.executable), kNewRelease);
  EXPECT_EQ(ReadFileBytes(install_.folder.File("Zelvo-BIN.old")), kOldRelease);
  EXPECT_EQ(install_.Files(), (std::vector<std::string>{"Zelvo-BIN", "Zelvo-BIN.old"}));
  EXPECT_EQ(fs::status(install_.executable).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // Only the offer was shown; success is the window's to say.
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
}

TEST_F(UpdateTest, ReleasesThatFailVerificationAreDeletedAndNamed) {
  update_testing::KeyPair stranger;
  struct Case {
    const char* name;
    std::string served_release;
    std::optional<std::string> signature;  // nullopt = no .sig on the server
    std::string publisher_key;
    bool english;
    const char* told;
  } cases[] = {
      {"tampered release", std::string(kNewRelease) + "rm -rf ~\n", install_.key.Sign(kNewRelease),
       install_.key.PublicHex(), false, "Обновление отклонено: подпись не совпадает"},
      {"signed by someone else", kNewRelease, stranger.Sign(kNewRelease), install_.key.PublicHex(),
       true, "Update refused: the signature does not match"},
      {"missing signature", kNewRelease, std::nullopt, install_.key.PublicHex(), true,
       "Update refused: the release signature (.sig) could not be fetched"},
      {"truncated signature", kNewRelease, install_.key.Sign(kNewRelease).substr(0, 63),
       install_.key.PublicHex(), false, "Обновление отклонено: файл подписи выпуска поврежден"},
      {"no publisher key in this build", kNewRelease, install_.key.Sign(kNewRelease), "", true,
       "Update refused: this build has no publisher key"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/files" + std::to_string(++n) + "/Zelvo-BIN";
    server_.Serve(path.substr(1), c.served_release);
    if (c.signature) server_.Serve(path.substr(1) + ".sig", *c.signature);
    ServeNewer(path);
    install_.settings.publisher_public_key = c.publisher_key;
    dialogs_.Clear();
    EXPECT_EQ(Run(c.english), UpdateOutcome::kRejected);
    ASSERT_EQ(dialogs_.boxes().size(), 2u);
    EXPECT_EQ(dialogs_.boxes()[1].text.rfind(c.told, 0), 0u) << dialogs_.boxes()[1].text;
    ExpectRunningReleaseKept();
  }
}

TEST_F(UpdateTest, BrokenTransfersNeverSwapAndLeaveNothing) {
  struct Case {
    const char* name;
    std::string file_path;
    int result;
  } cases[] = {
      {"redirect loop", "/loop/Zelvo-BIN", 47},
      {"truncated body", "/truncated/Zelvo-BIN", 18},
      {"body over the size limit", "/endless/Zelvo-BIN", 63},
      {"declared over the size limit", "/declared-huge/Zelvo-BIN", 63},
      {"release not on the server", "/nothing/Zelvo-BIN", 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeNewer(c.file_path);
    dialogs_.Clear();
    updater::TInetUpdater::Environment env{&dialogs_, &clock_, install_.folder.path().string(),
                                           kVersion, install_.settings.limits};
    updater::TInetUpdater checker(env);
    checker.UpdateUrl = install_.settings.descriptor_url;
    checker.TargetFile = install_.folder.File("Zelvo-BIN.new");
    EXPECT_FALSE(checker.CheckAndDownload());
    EXPECT_EQ(checker.LastResult, c.result);
    EXPECT_EQ(Run(), UpdateOutcome::kNoUpdate);
    ExpectRunningReleaseKept();
  }
  // A redirect that ends at the release is fine.
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewRelease));
  ServeNewer("/moved/files/Zelvo-BIN");
  EXPECT_EQ(Run(), UpdateOutcome::kSwapped);
}

TEST_F(UpdateTest, UnreachableOrInsecureDescriptorIsTheLatestVersionMessage) {
  struct Case {
    const char* name;
    std::string url;
    bool allow_plain_http;
    int result;
  } cases[] = {
      {"server down", "http://127.0.0.1:" + std::to_string(update_testing::ClosedPort()) + "/u.ini",
       true, 7},
      {"plain http without the switch", install_.settings.descriptor_url, false, 1},
      {"descriptor over the size limit", server_.Url("/endless/updates.ini"), true, 63},
      {"redirect loop", server_.Url("/loop/updates.ini"), true, 47},
  };
  ServeNewer("/files/Zelvo-BIN");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs_.Clear();
    auto limits = install_.settings.limits;
    limits.allow_plain_http_to_loopback = c.allow_plain_http;
    updater::TInetUpdater checker(
        {&dialogs_, &clock_, install_.folder.path().string(), kVersion, limits});
    checker.UpdateUrl = c.url;
    checker.TargetFile = install_.folder.File("Zelvo-BIN.new");
    checker.ServerVersion = "kept";
    EXPECT_FALSE(checker.CheckAndDownload());
    EXPECT_EQ(checker.LastResult, c.result);
    EXPECT_EQ(checker.ServerVersion, "kept");  // a failed download changes nothing read so far
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kLatest});
    ExpectRunningReleaseKept();
  }
  // The production default refuses plain http outright.
  EXPECT_FALSE(updater::UpdaterSettings{}.limits.allow_plain_http_to_loopback);
  EXPECT_EQ(std::string(updater::UpdaterSettings{}.descriptor_url).rfind("https://", 0), 0u);
}

TEST(SwapExecutable, AFailedSecondRenamePutsTheOldReleaseBack) {
  testing_support::TempDir dir;
  const std::string exe = dir.Write("Zelvo-BIN", kOldRelease);
  const auto paths = updater::PathsBeside(exe);
  // No new file: the second rename fails.
  EXPECT_FALSE(updater::SwapExecutable(paths));
  EXPECT_EQ(ReadFileBytes(exe), kOldRelease);
  EXPECT_FALSE(fs::exists(paths.old_file));
}

}  // namespace
