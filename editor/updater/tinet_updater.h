// The update check: the descriptor updates.ini on the distributor's server names the newest
// version and its program file; the operator decides whether to download it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/services.h"
#include "editor/updater/http_download.h"
#include "editor/updater/update_descriptor.h"
#include "editor/updater/updater_settings.h"

namespace updater {

inline constexpr char kLatestVersion[] =
    "Вы имеете самую новую версию!\nYou have the latest version!";
inline constexpr char kOfferCaption[] = "Доступно обновление";
// A check or download that failed; the reason follows on its own line.
inline constexpr char kCheckFailed[] =
    "Не удалось проверить обновление.\nThe update check failed.\n\n";
inline constexpr char kDownloadFailed[] =
    "Не удалось скачать обновление.\nThe update could not be downloaded.\n\n";

class TInetUpdater {
 public:
  // What the checker needs from outside: the boxes, the local time that names the temporary
  // descriptor, the folder it goes to (the editor's own), the editor's version and the limits.
  struct Environment {
    platform::Dialogs* dialogs = nullptr;
    const platform::Clock* clock = nullptr;
    std::string temp_folder;
    std::string editor_version;
    TransferLimits limits;
    // Progress, cancel and speed floor of both downloads (its clock defaults to `clock`).
    TransferControl transfer;
  };

  using CheckResult = UpdateCheckResult;

  explicit TInetUpdater(Environment env);
  virtual ~TInetUpdater() = default;

  // True when the operator accepted and the new release was downloaded into TargetFile. A
  // check or download that failed is told with its reason (LastError), a cancel is not.
  virtual bool CheckAndDownload();
  // True when the descriptor names a version newer than CurrentVersion; `fileUrl` then gets
  // its File value. LastCheck tells a failed check (LastError says why) from an up-to-date one.
  virtual bool CheckForUpdate(std::string& fileUrl);
  // The descriptor's part of CheckForUpdate, on the downloaded bytes: sets ServerVersion and
  // Changes from `Section` (empties them when the section is missing).
  bool ReadDescriptor(std::string_view bytes, std::string& fileUrl);

  std::string UpdateUrl;
  std::string TargetFile;
  std::string CurrentVersion;
  std::string Section = "Zelvo-BIN";
  int32_t LastResult = 0;
  std::string ServerVersion;
  std::string Changes;
  CheckResult LastCheck = CheckResult::kUpToDate;
  // Why the last check or download failed, in English ("" after a success).
  std::string LastError;

  // The address the release was downloaded from by the last CheckAndDownload.
  const std::string& DownloadedFrom() const { return downloaded_from_; }
  // The temporary descriptor's path for a local time: ddmmyyyyhhmmss.ini in `folder`.
  static std::string DescriptorTempPath(const std::string& folder, const platform::LocalTime& t);

 private:
  Environment env_;
  std::string downloaded_from_;
};

}  // namespace updater
