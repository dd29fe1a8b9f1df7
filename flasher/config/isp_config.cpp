#include "flasher/config/isp_config.h"

#include <algorithm>
#include <optional>

#include "common/ini/ini_file.h"
#include "flasher/config/paths.h"
#include "flasher/dialog_services.h"
#include "flasher/usb/transfer_sizes.h"

namespace ostrel {
namespace {

constexpr char kQ960[] = "Q960";

int32_t ReadInt(const std::string& path, const char* section, const char* key, int32_t fallback) {
  return static_cast<int32_t>(ini::GetProfileInt(path, section, key, fallback));
}

uint32_t ReadAddress(const std::string& path, const char* key) {
  return static_cast<uint32_t>(ini::GetProfileInt(path, kQ960, key, 0));
}

// The value of `key`, or nullopt when it would not fit a reader buffer of `capacity`.
std::optional<std::string> ReadString(const std::string& path, const char* section, const char* key,
                                      size_t capacity) {
  std::string value = ini::GetProfileString(path, section, key, "");
  if (value.size() >= capacity) return std::nullopt;
  return value;
}

void LoadPath(const std::string& ini_path, const char* key, std::string* field) {
  auto value = ReadString(ini_path, kQ960, key, kIniPathCapacity);
  if (!value) return;
  std::string resolved;
  if (ResolveIniPath(*value, &resolved) == 0) *field = std::move(resolved);
}

}  // namespace

std::string IspIniPath() { return JoinPath(ExeDir(), "Isp.ini"); }

int LoadStartupConfig(const std::string& path, StartupConfig* config) {
  if (!config || !ini::ReadWholeFile(path)) return 2;
  config->ChipID = ReadInt(path, "DevNo", "ChipID", 0);
  config->AutoPowerDown = ReadInt(path, kQ960, "AutoPowerDownQ960", 0);
  config->LinkFlag = ReadInt(path, "BadPixel", "LinkFlag", 0);
  if (auto file = ReadString(path, "BadPixel", "BadpixelFile", kBadpixelCapacity)) {
    config->BadpixelFile = std::move(*file);
  }
  config->MaskRom = ReadInt(path, "MaskFlag", "MaskRom", 0);
  config->MaskNand = ReadInt(path, "MaskFlag", "MaskNand", 0);
  config->NormalRom = ReadInt(path, "MaskFlag", "NormalRom", 0);
  config->NormalNand = ReadInt(path, "MaskFlag", "NormalNand", 0);
  return 0;
}

int LoadChipSettings(int chip, IspSettings* settings, DialogServices& services) {
  if (!settings) return -1;
  if (chip != kChipKvrq960) {
    services.AddLog("This chip(" + std::to_string(chip) + ") is not supported...");
    return -1;
  }
  IspBlockSize = kChipBlockSize;
  IspChunkSize = kChipChunkSize;

  const std::string path = IspIniPath();
  settings->ParamAddress = ReadAddress(path, "ParamAddressQ960");
  settings->CoreAddress = ReadAddress(path, "CoreAddressQ960");
  settings->DramAddress = ReadAddress(path, "DramAddressQ960");
  settings->RomAddress = ReadAddress(path, "RomAddressQ960");
  settings->SectorAddress = ReadAddress(path, "SectorAddressQ960");
  LoadPath(path, "ParamFile", &settings->ParamFile);
  LoadPath(path, "IspFile", &settings->IspFile);
  LoadPath(path, "FwFile", &settings->FwFile);
  settings->IspTimeoutSec = ReadInt(path, kQ960, "IspTimeoutSec", kDefaultIspTimeoutSec);
  settings->FwFileID =
      static_cast<uint16_t>(ini::GetProfileInt(path, kQ960, "FwFileID", kDefaultFwFileID));
  settings->ReadPath.clear();
  return 0;
}

void SaveChipFiles(int chip, const IspSettings* settings) {
  if (!settings || chip != kChipKvrq960) return;
  const std::string path = IspIniPath();
  ini::WriteProfileString(path, kQ960, "ParamFile", settings->ParamFile);
  ini::WriteProfileString(path, kQ960, "IspFile", settings->IspFile);
  ini::WriteProfileString(path, kQ960, "FwFile", settings->FwFile);
}

int CheckChipFiles(int chip, const IspSettings* settings, DialogServices& services) {
  if (!settings || chip != kChipKvrq960) return -1;
  const struct {
    const std::string& path;
    const char* error;
  } files[] = {{settings->ParamFile, "Error Parameter Files !!!"},
               {settings->IspFile, "Error Isp Files !!!"},
               {settings->FwFile, "Error Fw Files !!!"}};
  for (const auto& file : files) {
    if (FileExists(file.path)) continue;
    services.Dialogs().MessageBox(ExeTitle(), file.error, platform::Icon::kWarning,
                                  platform::Buttons::kOk);
    return 1;
  }
  return 0;
}

int ResolveIniPath(const std::string& value, std::string* out, size_t capacity) {
  if (!out || capacity == 0) return -1;
  if (value.size() >= 2 && value[1] == ':') {
    if (value.size() >= capacity) return -1;
    *out = value;
    return 0;
  }
#ifndef _WIN32
  // Here an absolute path starts with '/'; written with either separator, it is kept whole.
  if (!value.empty() && value[0] == '/') {
    if (value.size() >= capacity) return -1;
    *out = value;
    std::replace(out->begin(), out->end(), '\\', '/');
    return 0;
  }
#endif
  size_t cut = value.find_last_of("\\/");
  std::string name = (cut == std::string::npos || cut == 0) ? value : value.substr(cut + 1);
#ifndef _WIN32
  std::replace(name.begin(), name.end(), '\\', '/');  // a lone leading '\' stays a separator
#endif
  std::string resolved = JoinPath(ExeDir(), name);
  if (resolved.size() >= capacity) return -1;
  *out = std::move(resolved);
  return 0;
}

}  // namespace ostrel
