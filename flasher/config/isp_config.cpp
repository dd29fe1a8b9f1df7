/*
 * Reads startup flags and the Q960 chip settings from ini files, checks that the chip's three
 * files exist, and writes their paths back. Loading checks as it goes. A numeric key that does not
 * parse is recorded in Refused, only the first one, and the load returns -1. RefusedSettingLine
 * then turns that state into a log line. Relative file paths are resolved against the program
 * folder by ResolveIniPath. UnsetChipFileKeys uses it too, so a file whose path equals what an
 * empty value resolves to counts as unset. SaveChipFiles rewrites the whole Isp.ini with only the
 * three file keys changed.
 */
#include "flasher/config/isp_config.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/ini/ini_file.h"
#include "flasher/config/paths.h"
#include "flasher/log_sink.h"
#include "flasher/usb/usb_settings.h"

namespace ostrel {
namespace {

constexpr char kQ960[] = "Q960";

int32_t ReadInt(const ini::IniDocument& doc, const char* section, const char* key,
                int32_t fallback) {
  return static_cast<int32_t>(ini::ProfileInt(doc.Get(section, key), fallback));
}

// The value of `key`, or nullopt when it would not fit a reader buffer of `capacity`.
std::optional<std::string> ReadString(const ini::IniDocument& doc, const char* section,
                                      const char* key, size_t capacity) {
  std::string value = doc.Get(section, key).value_or("");
  // A value of `capacity` characters or more is refused rather than cut, so a truncated name is
  // never used.
  if (value.size() >= capacity) return std::nullopt;
  return value;
}

void LoadPath(const std::string& folder, const ini::IniDocument& doc, const char* key,
              std::string* field) {
  auto value = ReadString(doc, kQ960, key, kIniPathCapacity);
  // A value that is too long or fails to resolve leaves `field` as it was.
  if (!value) return;
  std::string resolved;
  if (ResolveIniPath(folder, *value, &resolved) == 0) *field = std::move(resolved);
}

}  // namespace

std::string IspIniPath(const std::string& folder) { return JoinPath(folder, "Isp.ini"); }

int LoadStartupConfig(const std::string& path, StartupConfig* config, std::string* error) {
  if (error) error->clear();
  // A null `config` returns 2 with `error` left empty.
  if (!config) return 2;
  const ini::SettingsFile file = ini::ReadSettingsFile(path);
  // A missing file and an unreadable one both return 2, passing on the file's own error text.
  if (file.missing || !file.readable()) {
    if (error) *error = file.error;
    return 2;
  }
  LoadStartupConfig(file.doc, config);
  return 0;
}

void LoadStartupConfig(const ini::IniDocument& doc, StartupConfig* config) {
  config->ChipID = ReadInt(doc, "DevNo", "ChipID", 0);
  config->AutoPowerDown = ReadInt(doc, kQ960, "AutoPowerDownQ960", 0);
  config->LinkFlag = ReadInt(doc, "BadPixel", "LinkFlag", 0);
  // An over-long BadpixelFile keeps the previous value.
  if (auto file = ReadString(doc, "BadPixel", "BadpixelFile", kBadpixelCapacity)) {
    config->BadpixelFile = std::move(*file);
  }
  config->MaskRom = ReadInt(doc, "MaskFlag", "MaskRom", 0);
  config->MaskNand = ReadInt(doc, "MaskFlag", "MaskNand", 0);
  config->NormalRom = ReadInt(doc, "MaskFlag", "NormalRom", 0);
  config->NormalNand = ReadInt(doc, "MaskFlag", "NormalNand", 0);
}

int LoadChipSettings(int chip, IspSettings* settings, LogSink& log, const std::string& folder) {
  if (!settings) return -1;
  // Any chip but kChipKvrq960 is logged and refused before Isp.ini is read.
  if (chip != kChipKvrq960) {
    log.AddLog("This chip(" + std::to_string(chip) + ") is not supported...");
    return -1;
  }
  return LoadChipSettings(chip, settings, log, folder, ini::ReadSettingsFile(IspIniPath(folder)));
}

int LoadChipSettings(int chip, IspSettings* settings, LogSink& log, const std::string& folder,
                     const ini::SettingsFile& isp_ini) {
  // The checks are repeated because this overload can be called directly with a file already read.
  if (!settings) return -1;
  if (chip != kChipKvrq960) {
    log.AddLog("This chip(" + std::to_string(chip) + ") is not supported...");
    return -1;
  }
  // Clears an earlier load's refusal so it is not reported again.
  settings->Refused.clear();
  settings->RefusedFile = false;
  settings->ReadPath.clear();
  // A file that is there and cannot be read (one far too large, for one) is never taken as
  // empty: its addresses would all become 0.
  if (!isp_ini.readable()) {
    settings->Refused = isp_ini.error;
    settings->RefusedFile = true;
    log.AddLog(RefusedSettingLine(*settings));
    return -1;
  }
  const ini::IniDocument& doc = isp_ini.doc;
  // A number that is not one is never taken as 0: nothing may be sent to an address that came
  // from unreadable text.
  auto number = [&](const char* key, uint32_t fallback) -> uint32_t {
    const auto value = doc.Get(kQ960, key);
    // A missing or empty key is no error. A bad value also yields `fallback`, so every key is
    // still read, but only the first bad one is kept. Example: ParamAddressQ960=zz followed by
    // CoreAddressQ960=yy records "ParamAddressQ960=zz".
    if (!value || value->empty()) return fallback;
    if (const auto parsed = ParseIniNumber(*value)) return *parsed;
    if (settings->Refused.empty()) settings->Refused = std::string(key) + "=" + *value;
    return fallback;
  };
  // All numbers and paths are read before the refusal is checked, so fields are filled even when
  // the result is -1.
  settings->ParamAddress = number("ParamAddressQ960", 0);
  settings->CoreAddress = number("CoreAddressQ960", 0);
  settings->DramAddress = number("DramAddressQ960", 0);
  settings->RomAddress = number("RomAddressQ960", 0);
  settings->SectorAddress = number("SectorAddressQ960", 0);
  LoadPath(folder, doc, "ParamFile", &settings->ParamFile);
  LoadPath(folder, doc, "IspFile", &settings->IspFile);
  LoadPath(folder, doc, "FwFile", &settings->FwFile);
  settings->IspTimeoutSec =
      static_cast<int32_t>(number("IspTimeoutSec", static_cast<uint32_t>(kDefaultIspTimeoutSec)));
  settings->FwFileID = static_cast<uint16_t>(number("FwFileID", kDefaultFwFileID));
  if (!settings->Refused.empty()) {
    log.AddLog(RefusedSettingLine(*settings));
    return -1;
  }
  return 0;
}

std::optional<uint32_t> ParseIniNumber(std::string_view text) {
  // Whitespace and a trailing comment go before the sign is looked at.
  text = ini::WithoutComment(ini::Trim(text));
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // The sign belongs to decimal numbers only; "-0x10" is no number of ours.
  if (negative && (text.starts_with("0x") || text.starts_with("0X"))) return std::nullopt;
  // The magnitude may be as large as UINT32_MAX. A negative one wraps: "-1" gives 0u - 1 =
  // 4294967295.
  const auto magnitude = ParseSettingNumber(text, UINT32_MAX);
  if (!magnitude) return std::nullopt;
  // Like the platform's reader, a negative number wraps into 32 bits.
  return negative ? 0u - *magnitude : *magnitude;
}

std::string RefusedSettingLine(const IspSettings& settings) {
  // RefusedFile tells a wholly unusable file apart from one key that did not parse.
  if (settings.RefusedFile) {
    return "Isp.ini cannot be used: " + settings.Refused + ". Nothing is sent to the camera.";
  }
  return "Isp.ini [Q960] " + settings.Refused +
         ": not a number (decimal or 0x hex). Nothing is sent to the camera.";
}

bool SaveChipFiles(int chip, const IspSettings* settings, const std::string& folder,
                   std::string* error) {
  // Nothing to save counts as success.
  if (!settings || chip != kChipKvrq960) return true;
  const std::string path = IspIniPath(folder);
  // One replace of the whole file for the three keys: all of them or none.
  // A file that is there and cannot be read is never replaced by the three keys alone.
  ini::SettingsFile file = ini::ReadSettingsFile(path);
  if (!file.readable()) {
    if (error) *error = file.error;
    return false;
  }
  ini::IniDocument& doc = file.doc;
  // Every other key of the file read above stays as it was.
  doc.Set(kQ960, "ParamFile", settings->ParamFile);
  doc.Set(kQ960, "IspFile", settings->IspFile);
  doc.Set(kQ960, "FwFile", settings->FwFile);
  return ini::WriteFileAtomically(path, doc.Serialize(), error);
}

std::string NotFoundText(const std::string& path) {
  // An empty path reads "(no file set) not found" instead of starting with a blank.
  return path.empty() ? "(no file set) not found" : path + " not found";
}

std::vector<std::string> UnsetChipFileKeys(const IspSettings& settings, const std::string& folder) {
  std::string unset;
  // The path an empty ini value resolves to; a file equal to it was never chosen. When resolving
  // fails, only empty paths count as unset.
  if (ResolveIniPath(folder, "", &unset) != 0) unset.clear();
  std::vector<std::string> keys;
  const std::pair<const std::string*, const char*> files[] = {{&settings.ParamFile, "ParamFile"},
                                                              {&settings.IspFile, "IspFile"},
                                                              {&settings.FwFile, "FwFile"}};
  for (const auto& [path, key] : files) {
    if (path->empty() || *path == unset) keys.push_back(key);
  }
  return keys;
}

std::string UnsetChipFilesAdvice(const std::vector<std::string>& keys,
                                 const std::string& ini_path) {
  std::string names, settings;
  for (size_t i = 0; i < keys.size(); ++i) {
    // Two keys give "ParamFile and FwFile"; three give "ParamFile, IspFile and FwFile".
    const char* joint = i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ";
    names += joint + keys[i];
    settings += joint + keys[i] + "=";
  }
  // One key takes "is", more than one take "are".
  return names + (keys.size() == 1 ? " is" : " are") + " empty in section [Q960] of " + ini_path +
         ". Choose your camera's files in the Select Files dialog (button ISP), or write their "
         "paths after " +
         settings + " in that file.";
}

std::vector<std::string> MissingChipFiles(const IspSettings& settings) {
  std::vector<std::string> missing;
  for (const std::string* file : {&settings.ParamFile, &settings.IspFile, &settings.FwFile}) {
    // Lists every missing file in order, an empty path as "(no file set)".
    if (!FileExists(*file)) missing.push_back(file->empty() ? "(no file set)" : *file);
  }
  return missing;
}

std::optional<std::string> FirstMissingChipFile(const IspSettings& settings) {
  const struct {
    const std::string& path;
    const char* error;
  } files[] = {{settings.ParamFile, "Error Parameter Files !!!"},
               {settings.IspFile, "Error Isp Files !!!"},
               {settings.FwFile, "Error Fw Files !!!"}};
  // Stops at the first missing file in the order ParamFile, IspFile, FwFile. It returns that
  // file's error title, a newline and NotFoundText.
  for (const auto& file : files) {
    if (!FileExists(file.path)) return std::string(file.error) + "\n" + NotFoundText(file.path);
  }
  return std::nullopt;
}

int ResolveIniPath(const std::string& folder, const std::string& value, std::string* out,
                   size_t capacity) {
  // On any failure `out` is left unchanged and -1 is returned; a zero capacity always fails.
  if (!out || capacity == 0) return -1;
  // A drive path such as "C:..." is kept exactly as written on every platform.
  if (value.size() >= 2 && value[1] == ':') {
    if (value.size() >= capacity) return -1;
    *out = value;
    return 0;
  }
  std::string resolved = value;
#ifndef _WIN32
  // Backslashes become '/' before the absolute check, so "\\host\share\x" becomes "//host/share/x"
  // and is kept whole.
  std::replace(resolved.begin(), resolved.end(), '\\', '/');
  // Here an absolute path starts with a separator (either one, "\\host\share" included); it is
  // kept whole.
  if (!resolved.empty() && resolved[0] == '/') {
    if (resolved.size() >= capacity) return -1;
    *out = std::move(resolved);
    return 0;
  }
#else
  if (!resolved.empty() && (resolved[0] == '\\' || resolved[0] == '/')) {
    if (resolved.size() >= capacity) return -1;
    *out = std::move(resolved);
    return 0;
  }
#endif
  // A relative path keeps its folders below `folder`: dropping them would burn another file
  // than the one named.
  resolved = JoinPath(folder, resolved);
  // Every result must be shorter than `capacity`. Example: folder "/opt/isp" and value "fw\FW.bin"
  // give "/opt/isp/fw/FW.bin" here.
  if (resolved.size() >= capacity) return -1;
  *out = std::move(resolved);
  return 0;
}

}  // namespace ostrel
