#include "editor/updater/tinet_updater.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "common/text/cp1251.h"
#include "editor/updater/http_download.h"

namespace updater {

std::string TrimControls(std::string_view s) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::vector<uint64_t> VersionNumbers(std::string_view text) {
  std::vector<uint64_t> numbers;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    uint64_t n = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      if (digits < 18) n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    numbers.push_back(n);
    if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      ++i;
    } else {
      break;
    }
  }
  return numbers;
}

bool IsNewerVersion(std::string_view offered, std::string_view running) {
  const auto a = VersionNumbers(offered);
  const auto b = VersionNumbers(running);
  if (a.empty()) return false;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const uint64_t x = i < a.size() ? a[i] : 0;
    const uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string StampedVersion(std::string_view bytes) {
  const std::string_view prefix = kReleaseStampPrefix;
  for (size_t at = bytes.find(prefix); at != std::string_view::npos;
       at = bytes.find(prefix, at + 1)) {
    const size_t begin = at + prefix.size();
    size_t end = begin;
    while (end < bytes.size() && end - begin < 100 && bytes[end] != '\0' && bytes[end] != '\n' &&
           bytes[end] != '\r') {
      ++end;
    }
    const std::string_view version = bytes.substr(begin, end - begin);
    if (!VersionNumbers(version).empty()) return std::string(version);
  }
  return "";
}

TInetUpdater::TInetUpdater(Environment env)
    : UpdateUrl(addresses::kUpdateDescriptor),
      CurrentVersion(env.editor_version),
      env_(std::move(env)) {
  if (!env_.transfer.clock) env_.transfer.clock = env_.clock;
}

std::string TInetUpdater::DescriptorTempPath(const std::string& folder,
                                             const platform::LocalTime& t) {
  char name[40];
  std::snprintf(name, sizeof name, "%02d%02d%04d%02d%02d%02d.ini", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return zelvo::io::Utf8Path(zelvo::io::NativePath(folder) / name);
}

bool TInetUpdater::CheckForUpdate(std::string& fileUrl) {
  LastError.clear();
  if (TrimControls(UpdateUrl).empty()) {
    LastCheck = CheckResult::kFailed;
    LastError = "no address of the update descriptor is set";
    return false;
  }
  const std::string temp = DescriptorTempPath(env_.temp_folder, env_.clock->LocalNow());
  // The temporary descriptor never stays behind, whatever happens below.
  struct Remove {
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
  const ini::IniDocument doc = ini::IniDocument::Parse(bytes);
  if (!doc.HasSection(Section)) {
    ServerVersion.clear();
    Changes.clear();
    LastCheck = CheckResult::kFailed;
    LastError = "the update descriptor has no section [" + Section + "]";
    return false;
  }
  const auto named_version = doc.Get(Section, "Version");
  const std::string version = TrimControls(named_version.value_or(CurrentVersion));
  const std::string changes = TrimControls(doc.Get(Section, "Descriptor").value_or(Changes));
  ServerVersion = version;
  Changes = changes;
  // A descriptor that names no version says nothing about the running one: a failed check,
  // never "the latest version".
  if (!named_version || version.empty()) {
    LastCheck = CheckResult::kFailed;
    LastError = "the server's descriptor names no version";
    return false;
  }
  if (VersionNumbers(version).empty()) {
    LastCheck = CheckResult::kFailed;
    LastError = "the update descriptor names no version number: \"" + version + "\"";
    return false;
  }
  // Only a later release is offered: an older one, however well signed, is never installed.
  const bool newer = IsNewerVersion(version, TrimControls(CurrentVersion));
  LastCheck = newer ? CheckResult::kNewer : CheckResult::kUpToDate;
  if (!newer) return false;
  fileUrl = doc.Get(Section, "File").value_or(fileUrl);
  // An offer without a file to download cannot be taken: the click must still get an answer.
  if (TrimControls(fileUrl).empty()) {
    LastCheck = CheckResult::kFailed;
    LastError = "the server's descriptor offers " + version + " but names no file";
    return false;
  }
  return true;
}

bool TInetUpdater::CheckAndDownload() {
  if (TrimControls(TargetFile).empty()) return false;
  std::string file_url;
  if (!CheckForUpdate(file_url)) {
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
  if (env_.dialogs->MessageBox(kOfferCaption, question, platform::Icon::kQuestion,
                               platform::Buttons::kOkCancel) != platform::Answer::kOk) {
    return false;
  }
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
