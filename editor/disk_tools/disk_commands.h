// Drive list lines, the CHKDSK and FORMAT command lines of cmd.exe, and their Linux counterparts
// (fsck and mkfs argument vectors). No window code: the tab's handlers read their controls and
// call these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace disk_tools {

// The platform's drive types, numbered as GetDriveType numbers them.
enum DriveType : int {
  kTypeUnknown = 0,
  kTypeNoRootDir = 1,
  kTypeRemovable = 2,
  kTypeFixed = 3,
  kTypeRemote = 4,
  kTypeCdRom = 5,
  kTypeRamDisk = 6,
};

// One entry of the drive list. On Windows `name` is the drive letter; on Linux the device node
// ("/dev/sdb1") or, for volumes without one (network and RAM file systems), the mount point.
struct Drive {
  std::string name;
  int type = kTypeUnknown;
  std::string fs_type;      // "vfat", "ext4", ... or "" when unknown
  std::string mount_point;  // "" when not mounted
  bool operator==(const Drive&) const = default;
};

// The tab's texts in Russian and English mode.
struct Text {
  const char* russian;
  const char* english;
  const char* In(bool english_mode) const { return english_mode ? english : russian; }
};
// Windows names the system function that failed; Linux the folder it could not read.
inline constexpr Text kEnumerationFailed = {"Функция GetLogicalDrives завершилась неудачей...",
                                            "The GetLogicalDrives function failed..."};
inline constexpr Text kEnumerationFailedLinux = {
    "Не удалось прочитать список дисков из /sys/block...",
    "Could not read the list of drives from /sys/block..."};
inline constexpr Text kListHeader = {"Логические диски:", "Logical drives:"};
inline constexpr Text kListPlaceholder = {"Обновите Диски", "Refresh the drives"};
inline constexpr Text kChooseDrive = {"Выберите диск!", "Choose a drive!"};
inline constexpr Text kFormatQuestion = {
    "Вы точно желаете Форматировать диск?\nВсе данные с диска будут стерты!",
    "Do you really want to format the drive?\nAll data on the drive will be erased!"};
inline constexpr Text kFormatQuestionCaption = {"Требуется подтверждение", "Confirmation required"};
inline constexpr Text kCancelled = {"Операция отменена.", "Operation cancelled."};

// Text of a drive type ("Съемный диск(ВЫБРАТЬ)" for removable, ...); empty for unknown numbers.
std::string DriveTypeText(int type, bool english = false);
// "(" + name + "): " + type text.
std::string DriveLine(const Drive& drive, bool english = false);
// The list after a refresh: the failure line alone when the enumeration failed (naming what
// failed on this system), else the header and one line per drive.
std::vector<std::string> DriveListLines(const std::optional<std::vector<Drive>>& drives,
                                        bool english = false, bool windows_letters = true);
// What a click on a list line selects: the text between its first '(' and its first ')', or ""
// for a line without them.
std::string DriveFromLine(std::string_view line);

// The drive a typed selection names: only a drive the current list shows, matched exactly (on
// Windows also one letter A to Z). Anything else is refused, so no typed text ever reaches a
// command line.
std::optional<Drive> FindListedDrive(std::string_view typed, const std::vector<Drive>& listed,
                                     bool windows_letters);

// Check boxes of the disk check: /F is "fix errors", /R "find bad sectors".
struct FixAndScan {
  bool fix = false;
  bool scan = false;
};
// Checking the bad-sector scan also checks "fix errors".
FixAndScan AfterScanClicked(FixAndScan state);
// Unchecking "fix errors" also unchecks the bad-sector scan.
FixAndScan AfterFixClicked(FixAndScan state);

struct CheckOptions {
  bool fix = false;          // /F
  bool dismount = false;     // /X
  bool bad_sectors = false;  // /R
};

struct FormatOptions {
  std::string file_system;  // "FAT", "FAT32", "NTFS", "UDF"; "" = the list's placeholder
  std::string cluster;      // "512" ... "32M"; "" = the list's placeholder
  bool quick = false;       // /Q
  bool dismount = false;    // /X
};

// Parameters of cmd.exe for the disk check, before RunElevated's cut when `elevated`:
// "/C CHKDSK E: /F /X /R &pause" or "/K CHKDSK /F /X /R E: &pause".
std::string CheckParameters(std::string_view drive, const CheckOptions& options, bool elevated);
// Parameters of cmd.exe for the format: "/C FORMAT E: /FS:FAT32 /Q /X /A:4096&pause" or
// "/K FORMAT /FS:FAT32 /Q /X /A:4096 E:&pause".
std::string FormatParameters(std::string_view drive, const FormatOptions& options, bool elevated);
// RunElevated passes the text up to and including its last ':' or '\' (so an elevated command
// ends with its drive and keeps its window open through /K without a pause prompt).
std::string ElevatedCut(std::string_view parameters);

// A Linux command: steps run one after another, each an argument vector (never a shell string),
// stopping at the first that fails. `notes` are shown before the output.
struct CommandPlan {
  std::string title;
  std::vector<std::string> notes;
  std::vector<std::vector<std::string>> steps;
  bool english = false;  // the language of the window that runs it
  bool operator==(const CommandPlan&) const = default;
};

// One row per file system: the checker and what /F and /R become for it.
struct CheckerRow {
  const char* fs_type;  // "" = any other file system
  const char* program;
  const char* read_only;    // without /F: look, change nothing
  const char* fix;          // /F
  const char* bad_sectors;  // /R, "" when the checker has no scan
};
// One row per file system of the format list: the mkfs program and what /Q and /A become.
struct FormatterRow {
  const char* file_system;  // as the list shows it; "" = placeholder (see LinuxFormatPlan)
  const char* program;
  std::vector<const char*> fs_args;
  const char* quick;        // /Q
  const char* full;         // without /Q: a full format scans for bad blocks
  const char* cluster;      // option before the size of /A:
  bool cluster_in_sectors;  // mkfs.fat counts sectors of 512 bytes per cluster
};
const std::vector<CheckerRow>& CheckerTable();
const std::vector<FormatterRow>& FormatterTable();

// Bytes of a cluster-size item ("16K" = 16384, "1M" = 1048576), or 0 when it is not one.
unsigned long long ClusterBytes(std::string_view item);

// fsck of the drive's file system with /F /X /R mapped; `elevated` runs every step through
// pkexec. /X becomes an umount step before the check when the volume is mounted. A mounted
// volume is never repaired without /X: the plan then only says so and runs nothing (a look
// without /F and /R still runs).
CommandPlan LinuxCheckPlan(const Drive& drive, const CheckOptions& options, bool elevated,
                           bool english = false);
// mkfs of the chosen file system (the placeholder keeps NTFS or UDF volumes as they are and
// makes FAT otherwise, its width chosen by mkfs.fat), /Q and /A mapped, /X as above. A mounted
// volume is never formatted without /X.
CommandPlan LinuxFormatPlan(const Drive& drive, const FormatOptions& options, bool elevated,
                            bool english = false);

}  // namespace disk_tools
