// Isp.ini: the start-up values, the KVRQ960 operation settings, the three files to burn and the
// rule that turns a path value into a file beside the executable.
//
// Isp.ini lives in the program folder, which the caller names (FlasherSession holds it). The
// start-up integers follow the platform's profile reader (leading decimal digits, 32-bit wrap); the
// numbers of [Q960] are decimal or 0x hex, and any other text is refused rather than read as 0.
// Values are trimmed. A string value that does not fit the reader's buffer (259 characters for
// paths, 254 for BadpixelFile) is not taken at all: a cut path would name another file, so the
// field keeps what it held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/ini_file.h"
#include "flasher/config/work_item.h"

namespace ostrel {

class LogSink;

// The chip code of the KVRQ960, the only chip with operation settings.
inline constexpr int kChipKvrq960 = 10;
// Buffer sizes of the profile reader, terminator included.
inline constexpr size_t kIniPathCapacity = 260;
inline constexpr size_t kBadpixelCapacity = 255;
// Resource id of the main firmware image unless Isp.ini names another.
inline constexpr uint16_t kDefaultFwFileID = 256;
inline constexpr int32_t kDefaultIspTimeoutSec = 30;

// The operation settings of one run, owned by the flasher's dialog.
struct IspSettings {
  uint32_t ParamAddress = 0;
  uint32_t CoreAddress = 0;
  uint32_t DramAddress = 0;
  uint32_t RomAddress = 0;
  uint32_t SectorAddress = 0;
  std::string ParamFile;  // full paths, at most 259 characters
  std::string IspFile;
  std::string FwFile;
  int32_t IspTimeoutSec = kDefaultIspTimeoutSec;  // done-flag polls
  uint16_t FwFileID = kDefaultFwFileID;
  // What IspStart runs.
  ostrel::WorkItem WorkItem = ostrel::WorkItem::kParamOnly;
  // Folder of the last resource read-out; emptied by every LoadChipSettings.
  std::string ReadPath;
  // The first [Q960] number that is not one, as "Key=text", or the whole of Isp.ini when it is
  // there and cannot be read, as "PATH: REASON"; while set, nothing may be sent to the camera.
  std::string Refused;
  bool RefusedFile = false;  // Refused names the file, not a key
};

// Values read once at start-up.
struct StartupConfig {
  int32_t ChipID = 0;
  int32_t AutoPowerDown = 0;
  int32_t LinkFlag = 0;
  std::string BadpixelFile;  // at most 254 characters, used as written
  int32_t MaskRom = 0;
  int32_t MaskNand = 0;
  int32_t NormalRom = 0;
  int32_t NormalNand = 0;
};

// `folder` joined with "Isp.ini".
std::string IspIniPath(const std::string& folder);

// Reads the start-up keys of `path` (read once) into `config`. Returns 2 (config unchanged)
// when the file cannot be read or `config` is null, else 0; `error` then gets "PATH: REASON"
// for a file that is there (too large, not a regular file, not permitted), "" for a missing one.
int LoadStartupConfig(const std::string& path, StartupConfig* config, std::string* error = nullptr);
// The same from Isp.ini as read already.
void LoadStartupConfig(const ini::IniDocument& doc, StartupConfig* config);

// Reloads the KVRQ960 settings from the Isp.ini of `folder`, relative paths taken from there
// (the caller then switches its transfer sizes to the chip's). Returns -1 without `settings` or
// when `chip` is not 10 (with the
// log line "This chip(N) is not supported..."), and -1 with RefusedSettingLine() logged when a
// number is not one (settings.Refused names it), else 0. Does not require the file to exist:
// every key then takes its default.
int LoadChipSettings(int chip, IspSettings* settings, LogSink& log, const std::string& folder);
// The same from Isp.ini as read already for this operation.
int LoadChipSettings(int chip, IspSettings* settings, LogSink& log, const std::string& folder,
                     const ini::SettingsFile& isp_ini);

// Writes ParamFile, IspFile and FwFile to section Q960 of the Isp.ini of `folder` for chip 10;
// nothing else, ever. False, with the reason in `error`, when the file could not be replaced
// (it is then as it was).
bool SaveChipFiles(int chip, const IspSettings* settings, const std::string& folder,
                   std::string* error = nullptr);

// The first of the parameter, core and firmware files that is missing, as the text the window
// shows for it ("Error Fw Files !!!\nPATH not found"); nullopt when all three exist. Only a
// regular file that opens exists.
std::optional<std::string> FirstMissingChipFile(const IspSettings& settings);
// The full paths of the three files that are missing, in order ("(no file set)" for an empty one).
std::vector<std::string> MissingChipFiles(const IspSettings& settings);
// The keys of the three files (ParamFile, IspFile, FwFile) that the Isp.ini of `folder` leaves
// empty: an empty value is read as the folder itself, which is no file to burn.
std::vector<std::string> UnsetChipFileKeys(const IspSettings& settings, const std::string& folder);
// What a first burn needs to be told when `keys` are empty in the Isp.ini at `ini_path`: which
// keys, in which file, and the two ways to fill them.
std::string UnsetChipFilesAdvice(const std::vector<std::string>& keys, const std::string& ini_path);
// "PATH not found", or "(no file set) not found" for an empty path.
std::string NotFoundText(const std::string& path);

// A [Q960] number: decimal (a leading '-' wraps into 32 bits, as the platform's reader does) or
// 0x hex, at most 32 bits, and blanks then a ';' comment may follow it; nullopt for anything
// else.
std::optional<uint32_t> ParseIniNumber(std::string_view text);
// The log line for a refused setting, naming key and text.
std::string RefusedSettingLine(const IspSettings& settings);

// Turns a path value of Isp.ini into a file path. A drive path ("C:...") and a path starting
// with a separator are kept whole; any other value is taken below `folder` with its folders
// (sub\fw.brn is folder/sub/fw.brn, never folder/fw.brn). Here '\' separates folders like
// '/'. The result must be shorter than `capacity`. Returns 0 and sets `out`, or -1 with `out`
// untouched.
int ResolveIniPath(const std::string& folder, const std::string& value, std::string* out,
                   size_t capacity = kIniPathCapacity);

}  // namespace ostrel
