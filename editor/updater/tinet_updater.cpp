/*
 * Checks for an update and downloads it. CheckAndDownload calls CheckForUpdate, which downloads
 * the descriptor into a temporary file named by the local time, reads it back and passes the bytes
 * to ReadDescriptor. If an update is offered, CheckAndDownload asks the operator and then
 * downloads the release into TargetFile. The public fields LastResult, LastCheck and LastError
 * carry each step's result for the caller. Environment supplies the dialogs, the clock, the
 * temporary folder, the limits and the transfer control.
 */
#include "editor/updater/tinet_updater.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "common/text/cp1251.h"
#include "editor/updater/http_download.h"

namespace updater {

TInetUpdater::TInetUpdater(Environment env)
    : UpdateUrl(addresses::kUpdateDescriptor),
      CurrentVersion(env.editor_version),
      env_(std::move(env)) {
  // Without this default the speed floor would not apply, because the transfer control would have
  // no clock.
  if (!env_.transfer.clock) env_.transfer.clock = env_.clock;
}

std::string TInetUpdater::DescriptorTempPath(const std::string& folder,
                                             const platform::LocalTime& t) {
  char name[40];
  // Two-digit day and month, four-digit year, then two digits each for hour, minute and second: 14
  // digits plus ".ini" fit the 40-byte buffer.
  std::snprintf(name, sizeof name, "%02d%02d%04d%02d%02d%02d.ini", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return zelvo::io::Utf8Path(zelvo::io::NativePath(folder) / name);
}

bool TInetUpdater::CheckForUpdate(std::string& fileUrl) {
  LastError.clear();
  // An address that is empty or made only of control characters fails the check before any network
  // use.
  if (TrimControls(UpdateUrl).empty()) {
    LastCheck = CheckResult::kFailed;
    LastError = "no address of the update descriptor is set";
    return false;
  }
  const std::string temp = DescriptorTempPath(env_.temp_folder, env_.clock->LocalNow());
  // The temporary descriptor never stays behind, whatever happens below.
  struct Remove {
    // The destructor removes the temporary file on every return below, including after
    // ReadDescriptor.
    const std::string& path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(zelvo::io::NativePath(path), ignored);
    }
  } remove{temp};

  LastResult = DownloadToFile(UpdateUrl, temp, env_.limits.max_descriptor_bytes, env_.limits,
                              &LastError, env_.transfer);
  if (LastResult != 0) {
    LastCheck = CheckResult::kFailed;
    // Told as what it is, not as the failed write that stopped the transfer.
    if (LastResult == kTransferTooLarge) {
      LastError = "the server's descriptor is larger than its bound of " +
                  zelvo::io::ByteCount(env_.limits.max_descriptor_bytes);
    }
    return false;
  }
  const auto bytes = ini::ReadWholeFile(temp, nullptr, env_.limits.max_descriptor_bytes);
  if (!bytes) {
    LastCheck = CheckResult::kFailed;
    LastError = "cannot read " + temp;
    return false;
  }
  return ReadDescriptor(*bytes, fileUrl);
}

bool TInetUpdater::ReadDescriptor(std::string_view bytes, std::string& fileUrl) {
  // The descriptor is read into a DescriptorCheck, whose results are then moved back into the
  // public fields.
  DescriptorCheck check{ServerVersion, Changes, LastCheck, LastError};
  const bool offered = ReadUpdateDescriptor(bytes, Section, CurrentVersion, check, fileUrl);
  ServerVersion = std::move(check.server_version);
  Changes = std::move(check.changes);
  LastCheck = check.result;
  LastError = std::move(check.error);
  return offered;
}

bool TInetUpdater::CheckAndDownload() {
  // An empty target returns false without any box, and LastResult is left as it was.
  if (TrimControls(TargetFile).empty()) return false;
  std::string file_url;
  if (!CheckForUpdate(file_url)) {
    // A cancel is not reported to the operator.
    if (LastResult == kTransferCancelled) return false;
    if (LastCheck == CheckResult::kFailed) {
      env_.dialogs->MessageBox("Zelvo-BIN", kCheckFailed + text::Cp1251ToUtf8(LastError),
                               platform::Icon::kWarning, platform::Buttons::kOk);
    } else {
      env_.dialogs->MessageBox("Zelvo-BIN", kLatestVersion, platform::Icon::kInformation,
                               platform::Buttons::kOk);
    }
    return false;
  }
  // A descriptor that offers a version but no File value ends quietly.
  if (TrimControls(file_url).empty()) return false;
  // The descriptor is Windows-1251 text; the box shows Unicode. Like the other boxes of the
  // check it speaks both languages: the Russian question, then the same in English.
  const std::string server_version = text::Cp1251ToUtf8(ServerVersion);
  const std::string question =
      "Доступна более новая версия.\nТекущая версия приложения:     " + CurrentVersion +
      "\nВерсия предлагаемая сервером: " + server_version + "\nИзменения: \n" +
      text::Cp1251ToUtf8(Changes) + "\nВы хотите скачать новую версию?" +
      "\n\nA newer version is available.\nCurrent version: " + CurrentVersion +
      "\nVersion offered by the server: " + server_version +
      "\nDo you want to download the new version?";
  // Any answer other than OK declines the offer.
  if (env_.dialogs->MessageBox(kOfferCaption, question, platform::Icon::kQuestion,
                               platform::Buttons::kOkCancel) != platform::Answer::kOk) {
    return false;
  }
  // Recorded before the download, so the signature address is known even if the transfer fails.
  downloaded_from_ = file_url;
  LastResult = DownloadToFile(file_url, TargetFile, env_.limits.max_release_bytes, env_.limits,
                              &LastError, env_.transfer);
  if (LastResult != 0 && LastResult != kTransferCancelled) {
    env_.dialogs->MessageBox("Zelvo-BIN", kDownloadFailed + LastError, platform::Icon::kWarning,
                             platform::Buttons::kOk);
  }
  return LastResult == 0;
}

}  // namespace updater
