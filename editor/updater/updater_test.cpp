#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef MessageBox
#undef ReplaceFile
#endif

#include "common/io/checked_io.h"
#include "editor/updater/http_download.h"
#include "editor/updater/self_update.h"
#include "editor/updater/tinet_updater.h"
#include "testing/fake_services.h"
#include "testing/local_update_server.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using update_testing::Installation;
using update_testing::kNewRelease;
using update_testing::kOldRelease;
using update_testing::kProgramName;
using update_testing::LocalServer;
using updater::UpdateOutcome;

constexpr char kVersion[] = "1.0.6.0 beta 11112011";
constexpr char kLatest[] = "Вы имеете самую новую версию!\nYou have the latest version!";
constexpr char kCheckFailed[] = "Не удалось проверить обновление.\nThe update check failed.\n\n";
constexpr char kDownloadFailed[] =
    "Не удалось скачать обновление.\nThe update could not be downloaded.\n\n";

// A clock whose every reading is ten seconds after the last, so a transfer's speed floor is
// reached after a few progress calls instead of half a minute.
class SteppingClock : public testing_support::VirtualClock {
 public:
  std::chrono::steady_clock::time_point Now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += std::chrono::seconds(10);
    return now_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::chrono::steady_clock::time_point now_{};
};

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
    EXPECT_EQ(install_.Files(), std::vector<std::string>{kProgramName});
  }

  LocalServer server_;
  Installation install_;
  testing_support::ScriptedDialogs dialogs_;
  testing_support::VirtualClock clock_;
};

TEST(UpdateDescriptor, TemporaryNameFollowsTheLocalTime) {
  // The folder is the program's own, in the system's form.
#ifdef _WIN32
  EXPECT_EQ(updater::TInetUpdater::DescriptorTempPath("C:\\z", {2011, 11, 3, 9, 5, 7}),
            "C:\\z\\03112011090507.ini");
#else
  EXPECT_EQ(updater::TInetUpdater::DescriptorTempPath("/opt/z", {2011, 11, 3, 9, 5, 7}),
            "/opt/z/03112011090507.ini");
#endif
  const auto paths = updater::PathsBeside("/opt/z/Zelvo-BIN.exe");
  EXPECT_EQ(paths.new_file, "/opt/z/Zelvo-BIN.new");
  EXPECT_EQ(paths.old_file, "/opt/z/Zelvo-BIN.old");
  EXPECT_EQ(updater::PathsBeside("/opt/z/Zelvo-BIN").new_file, "/opt/z/Zelvo-BIN.new");
}

TEST(UpdateVersions, OnlyALaterReleaseIsNewer) {
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  } cases[] = {
      {"1.0.7.0", "1.0.6.0 beta 11112011", true},
      {"1.0.6.1", "1.0.6.0 beta 11112011", true},
      {"1.1", "1.0.6.0 beta 11112011", true},
      {"1.0.10.0", "1.0.9.0", true},  // numbers, not text
      {"2", "1.99.99.99", true},
      {"1.0.6.0 beta 11112011", "1.0.6.0 beta 11112011", false},
      {"1.0.6.0", "1.0.6.0 beta 11112011", false},
      {"1.0.6", "1.0.6.0", false},
      {"1.0.5.0", "1.0.6.0 beta 11112011", false},  // a rollback
      {"0.9", "1.0.6.0", false},
      {"beta 2", "1.0.6.0", false},  // no number to compare
      {"", "1.0.6.0", false},
      {"99999999999999999999999.1", "1.0", true},  // long numbers neither wrap nor fault
  };
  for (const Case& c : cases) {
    EXPECT_EQ(updater::IsNewerVersion(c.offered, c.running), c.newer)
        << c.offered << " vs " << c.running;
  }
  EXPECT_EQ(updater::VersionNumbers("1.0.6.0 beta 11112011"), (std::vector<uint64_t>{1, 0, 6, 0}));
  EXPECT_EQ(updater::VersionNumbers("3.x"), std::vector<uint64_t>{3});
}

TEST(UpdateVersions, AReleaseFileNamesItsOwnVersion) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* version;
  } cases[] = {
      {"\x7f"
       "ELF...ZelvoBinRelease=1.0.7.0 beta 01012012\0rest"s,
       "1.0.7.0 beta 01012012"},
      {"#!/bin/sh\n# ZelvoBinRelease=1.0.7.0\r\n", "1.0.7.0"},
      // The bare prefix (the needle of this very search) is skipped for the real stamp.
      {"ZelvoBinRelease=\0...ZelvoBinRelease=2.0\0"s, "2.0"},
      {"no stamp at all", ""},
      {"ZelvoBinRelease=beta\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(updater::StampedVersion(c.bytes), c.version);
}

// What each descriptor leads to, the operator cancelling any offer.
TEST_F(UpdateTest, DescriptorAnswers) {
  // Its length comes from the array: a counted length once read a byte past its end.
  static constexpr char kGarbage[] = "\x00\xff[[=\n\x01\x02=]]\n";
  // A whole newer descriptor, filled with a comment line up to `size` bytes.
  auto Sized = [this](size_t size) {
    std::string text = "[Zelvo-BIN]\nVersion=9.9\nFile=" + server_.Url("/r") + "\n;";
    return text + std::string(size - text.size(), 'x');
  };
  struct Case {
    const char* name;
    std::string descriptor;  // "" = not served (404)
    std::string box;         // the start of the only box, "" for the offer
    UpdateOutcome outcome;
  } cases[] = {
      {"same version apart from spaces",
       "[Zelvo-BIN]\nVersion=  \t1.0.6.0 beta 11112011 \t\nFile=" + server_.Url("/r") + "\n",
       kLatest, UpdateOutcome::kNoUpdate},
      {"older version is no update",
       "[zelvo-bin]\nVersion=1.0.5.0\nDescriptor=Rollback\nFile=" + server_.Url("/r") + "\n",
       kLatest, UpdateOutcome::kNoUpdate},
      {"newer version offered", "[Zelvo-BIN]\nVersion=1.0.7.0\nFile=" + server_.Url("/r") + "\n",
       "", UpdateOutcome::kNoUpdate},
      // A descriptor that is not whole never ends as "the latest version" nor in silence.
      {"no Version key", "[Zelvo-BIN]\nFile=" + server_.Url("/r") + "\n",
       std::string(kCheckFailed) + "the server's descriptor names no version",
       UpdateOutcome::kFailed},
      {"newer version without a File key", "[Zelvo-BIN]\nVersion=9.9\nDescriptor=New\n",
       std::string(kCheckFailed) + "the server's descriptor offers 9.9 but names no file",
       UpdateOutcome::kFailed},
      {"newer version with an empty File", "[Zelvo-BIN]\nVersion=9.9\nFile= \t\n",
       std::string(kCheckFailed) + "the server's descriptor offers 9.9 but names no file",
       UpdateOutcome::kFailed},
      {"descriptor at its bound", Sized(64 * 1024), "", UpdateOutcome::kNoUpdate},
      {"descriptor one byte over its bound", Sized(64 * 1024 + 1),
       std::string(kCheckFailed) +
           "the server's descriptor is larger than its bound of 65536 bytes (64 KiB)",
       UpdateOutcome::kFailed},
      {"version without a number", "[Zelvo-BIN]\nVersion=latest\n",
       std::string(kCheckFailed) + "the update descriptor names no version number: \"latest\"",
       UpdateOutcome::kFailed},
      {"no section", "[Other]\nVersion=9\n",
       std::string(kCheckFailed) + "the update descriptor has no section [Zelvo-BIN]",
       UpdateOutcome::kFailed},
      {"garbage", std::string(kGarbage, sizeof kGarbage - 1) + std::string(3000, '\xfe'),
       kCheckFailed, UpdateOutcome::kFailed},
      {"not on the server", "", std::string(kCheckFailed) + "The requested URL returned error: 404",
       UpdateOutcome::kFailed},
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
    EXPECT_EQ(outcome, c.outcome);
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    if (c.box.empty()) {
      EXPECT_EQ(dialogs_.boxes()[0].title, "Доступно обновление");
      EXPECT_EQ(dialogs_.boxes()[0].buttons, platform::Buttons::kOkCancel);
    } else {
      EXPECT_EQ(dialogs_.boxes()[0].text.rfind(c.box, 0), 0u) << dialogs_.boxes()[0].text;
      EXPECT_EQ(dialogs_.boxes()[0].icon, c.outcome == UpdateOutcome::kFailed
                                              ? platform::Icon::kWarning
                                              : platform::Icon::kInformation);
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
            "Вы хотите скачать новую версию?\n\n"
            "A newer version is available.\nCurrent version: 1.0.6.0 beta 11112011\n"
            "Version offered by the server: 1.0.7.0\nDo you want to download the new version?");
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
  EXPECT_EQ(install_.Files(), (std::vector<std::string>{kProgramName, "Zelvo-BIN.old"}));
  EXPECT_EQ(fs::status(install_.executable).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  // Only the offer was shown; success is the window's to say.
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
}

TEST_F(UpdateTest, ReleasesThatFailVerificationAreDeletedAndNamed) {
  update_testing::KeyPair stranger;
  static constexpr char kOlderSigned[] = "#!/bin/sh\n# ZelvoBinRelease=1.0.5.0\n";
  static constexpr char kSameSigned[] = "#!/bin/sh\n# ZelvoBinRelease=1.0.6.0 beta 11112011\n";
  static constexpr char kUnstamped[] = "#!/bin/sh\necho which release?\n";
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
      // The descriptor says 1.0.7.0, but the signed file is an old release: no rollback.
      {"signed older release", kOlderSigned, install_.key.Sign(kOlderSigned),
       install_.key.PublicHex(), true,
       "Update refused: the signed file is not newer than the running version"},
      {"signed release of this very version", kSameSigned, install_.key.Sign(kSameSigned),
       install_.key.PublicHex(), false,
       "Обновление отклонено: подписанный файл не новее работающей версии"},
      {"signed file without a version", kUnstamped, install_.key.Sign(kUnstamped),
       install_.key.PublicHex(), true,
       "Update refused: the signed file does not state its version"},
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

TEST_F(UpdateTest, BrokenReleaseTransfersAreToldNeverSwapAndLeaveNothing) {
  struct Case {
    const char* name;
    std::string file_path;
    int result;
    const char* reason;
  } cases[] = {
      {"redirect loop", "/loop/Zelvo-BIN", 47, "redirects"},
      {"truncated body", "/truncated/Zelvo-BIN", 18, ""},
      {"body over the size limit", "/endless/Zelvo-BIN", 63, ""},
      {"declared over the size limit", "/declared-huge/Zelvo-BIN", 63, ""},
      {"release not on the server", "/nothing/Zelvo-BIN", 22,
       "The requested URL returned error: 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeNewer(c.file_path);
    dialogs_.Clear();
    updater::TInetUpdater::Environment env{
        &dialogs_, &clock_, install_.folder.path().string(), kVersion, install_.settings.limits,
        {}};
    updater::TInetUpdater checker(env);
    checker.UpdateUrl = install_.settings.descriptor_url;
    checker.TargetFile = install_.folder.File("Zelvo-BIN.new");
    EXPECT_FALSE(checker.CheckAndDownload());
    EXPECT_EQ(checker.LastResult, c.result);
    EXPECT_FALSE(checker.LastError.empty());
    dialogs_.Clear();
    EXPECT_EQ(Run(), UpdateOutcome::kFailed);
    ASSERT_EQ(dialogs_.boxes().size(), 2u);  // the offer, then the failure with its reason
    EXPECT_EQ(dialogs_.boxes()[1].text, kDownloadFailed + checker.LastError);
    EXPECT_NE(dialogs_.boxes()[1].text.find(c.reason), std::string::npos);
    ExpectRunningReleaseKept();
  }
  // A redirect that ends at the release is fine.
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewRelease));
  ServeNewer("/moved/files/Zelvo-BIN");
  EXPECT_EQ(Run(), UpdateOutcome::kSwapped);
}

TEST_F(UpdateTest, AFolderThatCannotBeWrittenIsAFailedCheckWithItsReason) {
  // The program "lies" in a folder that is a plain file, so nothing can be created beside it.
  const std::string not_a_folder = install_.folder.Write("plain", "x");
  ServeNewer("/files/Zelvo-BIN");
  const auto outcome = updater::DownloadVerifyAndSwap(
      install_.settings, updater::PathsBeside(not_a_folder + "/Zelvo-BIN"), kVersion, dialogs_,
      clock_, false);
  EXPECT_EQ(outcome, UpdateOutcome::kFailed);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind(std::string(kCheckFailed) + "cannot create " + not_a_folder, 0), 0u)
      << BoxTexts()[0];
  // The system's reason: Windows finds no folder on the way, Linux finds a file in its place.
#ifdef _WIN32
  const char* reason = "No such file or directory";
#else
  const char* reason = "Not a directory";
#endif
  EXPECT_NE(BoxTexts()[0].find(reason), std::string::npos) << BoxTexts()[0];
}

// The download is the folder's own file: a link planted at its name is refused, never written
// through, and a download that arrives whole is renamed into place with nothing else left.
TEST_F(UpdateTest, ADownloadNeverWritesThroughALinkAtItsName) {
  server_.Serve("files/Zelvo-BIN", kNewRelease);
  testing_support::TempDir elsewhere;
  const std::string precious = elsewhere.Write("precious", "the user's own file");
  const std::string target = install_.folder.File("Zelvo-BIN.new");
  std::string error;
  // Symbolic links need a privilege on Windows (and mingw cannot make them): POSIX only.
#ifndef _WIN32
  fs::create_symlink(precious, target);
  EXPECT_EQ(updater::DownloadToFile(server_.Url("/files/Zelvo-BIN"), target, 1 << 20,
                                    install_.settings.limits, &error),
            23);
  EXPECT_EQ(error.rfind("cannot create " + target, 0), 0u) << error;
  EXPECT_EQ(elsewhere.Read("precious"), "the user's own file");
  EXPECT_TRUE(fs::is_symlink(target));
  fs::remove(target);
#endif

  EXPECT_EQ(updater::DownloadToFile(server_.Url("/files/Zelvo-BIN"), target, 1 << 20,
                                    install_.settings.limits, &error),
            0)
      << error;
  EXPECT_EQ(ReadFileBytes(target), kNewRelease);
  EXPECT_EQ(install_.Files(), (std::vector<std::string>{kProgramName, "Zelvo-BIN.new"}));
}

// A server that keeps the line open with a byte now and then: the speed floor gives it up.
TEST_F(UpdateTest, ATransferBelowTheSpeedFloorIsGivenUp) {
  SteppingClock stepping;
  updater::TransferControl control;
  control.clock = &stepping;
  std::string error;
  const std::string target = install_.folder.File("Zelvo-BIN.new");
  EXPECT_EQ(updater::DownloadToFile(server_.Url("/trickle/Zelvo-BIN"), target, 1 << 20,
                                    install_.settings.limits, &error, control),
            updater::kTransferTooSlow);
  EXPECT_EQ(error, "slower than 1024 bytes/s for 30 s");
  ExpectRunningReleaseKept();
}

TEST_F(UpdateTest, ACancelledDownloadStopsSilentlyAndLeavesNothing) {
  ServeNewer("/trickle/Zelvo-BIN");
  std::atomic<bool> cancel{false};
  uint64_t seen = 0;
  updater::TransferControl control;
  control.cancel = &cancel;
  control.progress = [&](uint64_t received, uint64_t) {
    seen = std::max(seen, received);
    if (received >= 1024) cancel = true;
  };
  EXPECT_EQ(
      updater::DownloadVerifyAndSwap(install_.settings, updater::PathsBeside(install_.executable),
                                     kVersion, dialogs_, clock_, false, control),
      UpdateOutcome::kCancelled);
  EXPECT_GE(seen, 1024u);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);  // the offer only
  EXPECT_EQ(dialogs_.boxes()[0].title, "Доступно обновление");
  ExpectRunningReleaseKept();
}

TEST_F(UpdateTest, UnreachableOrInsecureDescriptorIsAFailedCheckWithItsReason) {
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
        {&dialogs_, &clock_, install_.folder.path().string(), kVersion, limits, {}});
    checker.UpdateUrl = c.url;
    checker.TargetFile = install_.folder.File("Zelvo-BIN.new");
    checker.ServerVersion = "kept";
    EXPECT_FALSE(checker.CheckAndDownload());
    EXPECT_EQ(checker.LastResult, c.result);
    EXPECT_EQ(checker.ServerVersion, "kept");  // a failed download changes nothing read so far
    EXPECT_FALSE(checker.LastError.empty());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kCheckFailed + checker.LastError});
    ExpectRunningReleaseKept();
  }
  // The production default refuses plain http outright.
  EXPECT_FALSE(updater::UpdaterSettings{}.limits.allow_plain_http_to_loopback);
  EXPECT_EQ(std::string(updater::UpdaterSettings{}.descriptor_url).rfind("https://", 0), 0u);
}

#ifdef _WIN32
// On Windows the program being updated runs from its file, which the system holds mapped: it may
// be renamed, but neither deleted nor written. The swap renames it away and puts the release
// in its name.
TEST_F(UpdateTest, TheRunningProgramsFileIsRenamedAwayAndTheReleasePutInItsName) {
  // A real program file, mapped as the loader maps a running one.
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  const fs::path exe = zelvo::io::NativePath(install_.executable);
  fs::copy_file(self, exe, fs::copy_options::overwrite_existing);
  const std::string program = ReadFileBytes(install_.executable);
  HMODULE running = LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(running, nullptr);
  EXPECT_FALSE(DeleteFileW(exe.c_str()));  // what holds a running program's file

  server_.Serve("files/Zelvo-BIN", kNewRelease);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewRelease));
  ServeNewer("/files/Zelvo-BIN");
  EXPECT_EQ(Run(), UpdateOutcome::kSwapped);
  EXPECT_EQ(ReadFileBytes(install_.executable), kNewRelease);
  EXPECT_EQ(ReadFileBytes(install_.folder.File("Zelvo-BIN.old")), program);

  // A later update while that release still runs (a second window of it): its file cannot be
  // removed or replaced, so the swap fails, says why, and the release in place stays.
  static constexpr char kNewer[] = "#!/bin/sh\n# ZelvoBinRelease=1.0.8.0\n";
  server_.Serve("files/Zelvo-BIN", kNewer);
  server_.Serve("files/Zelvo-BIN.sig", install_.key.Sign(kNewer));
  ServeDescriptor("[Zelvo-BIN]\nVersion=1.0.8.0\nFile=" + server_.Url("/files/Zelvo-BIN") + "\n");
  std::string error;
  EXPECT_EQ(
      updater::DownloadVerifyAndSwap(install_.settings, updater::PathsBeside(install_.executable),
                                     "1.0.7.0", dialogs_, clock_, false, {}, &error),
      UpdateOutcome::kSwapFailed);
  EXPECT_EQ(error, "cannot rename " + install_.executable + " to " +
                       install_.folder.File("Zelvo-BIN.old") + ": " +
                       std::system_category().message(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadFileBytes(install_.executable), kNewRelease);
  EXPECT_EQ(ReadFileBytes(install_.folder.File("Zelvo-BIN.old")), program);
  EXPECT_EQ(install_.Files(), (std::vector<std::string>{kProgramName, "Zelvo-BIN.old"}));
  FreeLibrary(running);
}
#endif

TEST(SwapExecutable, AFailedSecondRenamePutsTheOldReleaseBackAndSaysWhy) {
  testing_support::TempDir dir;
  const std::string exe = dir.Write(update_testing::kProgramName, kOldRelease);
  const auto paths = updater::PathsBeside(exe);
  // No new file: the second rename fails.
  std::string error;
  EXPECT_FALSE(updater::SwapExecutable(paths, &error));
#ifdef _WIN32
  // The system's own words for a missing file (not "Input/output error", which mingw's
  // std::filesystem::rename says for nearly every failure).
  const std::string missing = std::system_category().message(ERROR_FILE_NOT_FOUND);
#else
  const std::string missing = "No such file or directory";
#endif
  EXPECT_EQ(error, "cannot rename " + paths.new_file + " to " + exe + ": " + missing);
  EXPECT_EQ(ReadFileBytes(exe), kOldRelease);
  EXPECT_FALSE(fs::exists(paths.old_file));
}

}  // namespace
