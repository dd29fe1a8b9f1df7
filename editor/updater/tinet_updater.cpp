#include "editor/updater/tinet_updater.h"

#include <cstdio>
#include <filesystem>

#include "common/ini/ini_file.h"
#include "common/text/cp1251.h"
#include "editor/updater/http_download.h"

namespace updater {

std::string TrimControls(std::string_view s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

TInetUpdater::TInetUpdater(Environment env)
    : UpdateUrl(addresses::kUpdateDescriptor),
      CurrentVersion(env.editor_version),
      env_(std::move(env)) {}

std::string TInetUpdater::DescriptorTempPath(const std::string& folder,
                                             const platform::LocalTime& t) {
  char name[40];
  std::snprintf(name, sizeof name, "%02d%02d%04d%02d%02d%02d.ini", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return (std::filesystem::path(folder) / name).string();
}

bool TInetUpdater::CheckForUpdate(std::string& fileUrl) {
  if (TrimControls(UpdateUrl).empty()) return false;
  const std::string temp = DescriptorTempPath(env_.temp_folder, env_.clock->LocalNow());
  // The temporary descriptor never stays behind, whatever happens below.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } remove{temp};

  LastResult = DownloadToFile(UpdateUrl, temp, env_.limits.max_descriptor_bytes, env_.limits);
  if (LastResult != 0) return false;

  return ReadDescriptor(ini::ReadWholeFile(temp).value_or(""), fileUrl);
}

bool TInetUpdater::ReadDescriptor(std::string_view bytes, std::string& fileUrl) {
  const ini::IniDocument doc = ini::IniDocument::Parse(bytes);
  if (!doc.HasSection(Section)) {
    ServerVersion.clear();
    Changes.clear();
    return false;
  }
  const std::string version = TrimControls(doc.Get(Section, "Version").value_or(CurrentVersion));
  const std::string changes = TrimControls(doc.Get(Section, "Descriptor").value_or(Changes));
  const bool differs = version != TrimControls(CurrentVersion);
  if (differs) fileUrl = doc.Get(Section, "File").value_or(fileUrl);
  ServerVersion = version;
  Changes = changes;
  return differs;
}

bool TInetUpdater::CheckAndDownload() {
  if (TrimControls(TargetFile).empty()) return false;
  std::string file_url;
  if (!CheckForUpdate(file_url)) {
    env_.dialogs->MessageBox("Zelvo-BIN", kLatestVersion, platform::Icon::kInformation,
                             platform::Buttons::kOk);
    return false;
  }
  if (TrimControls(file_url).empty()) return false;
  // The descriptor is Windows-1251 text; the box shows Unicode.
  const std::string question =
      "Доступна более новая версия.\nТекущая версия приложения:     " + CurrentVersion +
      "\nВерсия предлагаемая сервером: " + text::Cp1251ToUtf8(ServerVersion) + "\nИзменения: \n" +
      text::Cp1251ToUtf8(Changes) + "\nВы хотите скачать новую версию?";
  if (env_.dialogs->MessageBox(kOfferCaption, question, platform::Icon::kQuestion,
                               platform::Buttons::kOkCancel) != platform::Answer::kOk) {
    return false;
  }
  downloaded_from_ = file_url;
  LastResult = DownloadToFile(file_url, TargetFile, env_.limits.max_release_bytes, env_.limits);
  return LastResult == 0;
}

}  // namespace updater
