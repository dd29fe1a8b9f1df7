// The update check: the descriptor updates.ini on the distributor's server names the newest
// version and its program file; the operator decides whether to download it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/services.h"
#include "editor/updater/updater_settings.h"

namespace updater {

inline constexpr char kLatestVersion[] =
    "Вы имеете самую новую версию!\nYou have the latest version!";
inline constexpr char kOfferCaption[] = "Доступно обновление";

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
  };

  explicit TInetUpdater(Environment env);
  virtual ~TInetUpdater() = default;

  // True when the operator accepted and the new release was downloaded into TargetFile.
  virtual bool CheckAndDownload();
  // True when the descriptor names a version other than CurrentVersion; `fileUrl` then gets
  // its File value.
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

  // The address the release was downloaded from by the last CheckAndDownload.
  const std::string& DownloadedFrom() const { return downloaded_from_; }
  // The temporary descriptor's path for a local time: ddmmyyyyhhmmss.ini in `folder`.
  static std::string DescriptorTempPath(const std::string& folder, const platform::LocalTime& t);

 private:
  Environment env_;
  std::string downloaded_from_;
};

// Trims leading and trailing blanks and control characters.
std::string TrimControls(std::string_view s);

}  // namespace updater
