/*
 * Turns drive lists into the tab's list lines and back into a drive name, keeps the fix and scan
 * check boxes coupled, and builds each disk check or format in two forms: a cmd.exe parameter
 * string for Windows, and for Linux a CommandPlan of argument vectors taken from the checker and
 * formatter tables. The Linux builders first turn away volumes without a /dev node, and mounted
 * volumes that would be changed without /X, with a plan of one note and no steps. Otherwise they
 * map the options to arguments and pass them to Finish, which adds the umount step and the pkexec
 * prefix.
 */
#include "editor/disk_tools/disk_commands.h"

#include <algorithm>
#include <cctype>

namespace disk_tools {

// Only the removable and fixed types follow the language; the other texts are English in both
// modes, and a number outside 0 to 6 gives "", so its line reads "(Z): ".
std::string DriveTypeText(int type, bool english) {
  switch (type) {
    case kTypeUnknown:
      return "drive type cannot be determined";
    case kTypeNoRootDir:
      return "root directory does not exist";
    case kTypeRemovable:
      return english ? "Removable disk (CHOOSE)" : "Съемный диск(ВЫБРАТЬ)";
    case kTypeFixed:
      return english ? "Local disk" : "Локальный диск";
    case kTypeRemote:
      return "remote (network)";
    case kTypeCdRom:
      return "CDROM";
    case kTypeRamDisk:
      return "RAM disk";
    default:
      return "";
  }
}

std::string DriveLine(const Drive& drive, bool english) {
  return "(" + drive.name + "): " + DriveTypeText(drive.type, english);
}

std::vector<std::string> DriveListLines(const std::optional<std::vector<Drive>>& drives,
                                        bool english, bool windows_letters) {
  // A failed enumeration replaces the whole list, header included, with one line; windows_letters
  // picks the Windows wording or the /sys/block wording.
  if (!drives) {
    return {(windows_letters ? kEnumerationFailed : kEnumerationFailedLinux).In(english)};
  }
  std::vector<std::string> lines{kListHeader.In(english)};
  for (const Drive& d : *drives) lines.push_back(DriveLine(d, english));
  return lines;
}

// Both searches take the first occurrence, so brackets inside the type text are ignored: "(E):
// Съемный диск(ВЫБРАТЬ)" gives "E". A ')' before the first '(', as in ") x (", gives "".
std::string DriveFromLine(std::string_view line) {
  const size_t open = line.find('(');
  const size_t close = line.find(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return "";
  }
  return std::string(line.substr(open + 1, close - open - 1));
}

std::optional<Drive> FindListedDrive(std::string_view typed, const std::vector<Drive>& listed,
                                     bool windows_letters) {
  // The match is exact, with no trimming or case folding, so "e", " E" or "/dev/sdb1 " find
  // nothing. On Windows the name must also be a single letter A to Z.
  if (typed.empty()) return std::nullopt;
  if (windows_letters && (typed.size() != 1 || typed[0] < 'A' || typed[0] > 'Z')) {
    return std::nullopt;
  }
  for (const Drive& d : listed) {
    if (d.name == typed) return d;
  }
  return std::nullopt;
}

// The state already holds the click's result: if the scan is now on, fix is forced on; turning the
// scan off leaves fix as it was.
FixAndScan AfterScanClicked(FixAndScan state) {
  if (state.scan) state.fix = true;
  return state;
}

FixAndScan AfterFixClicked(FixAndScan state) {
  if (!state.fix) state.scan = false;
  return state;
}

std::string CheckParameters(std::string_view drive, const CheckOptions& options, bool elevated) {
  const std::string d = " " + std::string(drive) + ":";
  std::string opts;
  if (options.fix) opts += " /F";
  if (options.dismount) opts += " /X";
  if (options.bad_sectors) opts += " /R";
  // Elevated, the options come before the drive so the string ends "E: &pause" and ElevatedCut
  // stops at the drive's colon; unelevated, the drive comes first and /C runs it.
  if (elevated) return "/K CHKDSK" + opts + d + " &pause";
  return "/C CHKDSK" + d + opts + " &pause";
}

std::string FormatParameters(std::string_view drive, const FormatOptions& options, bool elevated) {
  const std::string d = " " + std::string(drive) + ":";
  std::string opts;
  if (!options.file_system.empty()) opts += " /FS:" + options.file_system;
  if (options.quick) opts += " /Q";
  if (options.dismount) opts += " /X";
  if (!options.cluster.empty()) opts += " /A:" + options.cluster;
  // Same two layouts, without a space before &pause. The drive's colon always follows any /FS: or
  // /A: colon, so ElevatedCut cuts right after "E:".
  if (elevated) return "/K FORMAT" + opts + d + "&pause";
  return "/C FORMAT" + d + opts + "&pause";
}

std::string ElevatedCut(std::string_view parameters) {
  // find_last_of treats ":\\" as a set, so the cut ends at whichever of ':' or '\' comes last;
  // text with neither gives "".
  const size_t last = parameters.find_last_of(":\\");
  if (last == std::string_view::npos) return "";
  return std::string(parameters.substr(0, last + 1));
}

const std::vector<CheckerRow>& CheckerTable() {
  // An empty option string adds no argument (ntfsfix repairs without one). The last row, with an
  // empty fs_type, is also LinuxCheckPlan's fallback.
  static const std::vector<CheckerRow> table = {
      {"ext2", "e2fsck", "-n", "-y", "-c"},
      {"ext3", "e2fsck", "-n", "-y", "-c"},
      {"ext4", "e2fsck", "-n", "-y", "-c"},
      {"vfat", "fsck.fat", "-n", "-a", "-t"},
      {"msdos", "fsck.fat", "-n", "-a", "-t"},
      {"exfat", "fsck.exfat", "-n", "-y", ""},
      {"ntfs", "ntfsfix", "-n", "", ""},
      // Anything else: fsck finds the checker itself and hands -n / -y on to it.
      {"", "fsck", "-n", "-y", ""},
  };
  return table;
}

const std::vector<FormatterRow>& FormatterTable() {
  // The "" row matches only a choice still empty after LinuxFormatPlan's NTFS/UDF substitution.
  // FAT rows have no quick flag, so /Q only drops the -c scan.
  static const std::vector<FormatterRow> table = {
      {"FAT", "mkfs.fat", {"-F", "16"}, "", "-c", "-s", true},
      {"FAT32", "mkfs.fat", {"-F", "32"}, "", "-c", "-s", true},
      {"NTFS", "mkfs.ntfs", {}, "-Q", "", "-c", false},
      {"UDF", "mkudffs", {}, "", "", "-b", false},
      // The placeholder on a volume that is neither NTFS nor UDF: FAT of the width mkfs.fat
      // picks for the volume's size, as FORMAT does for a card.
      {"", "mkfs.fat", {}, "", "-c", "-s", true},
  };
  return table;
}

unsigned long long ClusterBytes(std::string_view item) {
  // At most six digits plus an optional K or M, so even 999999M fits. "32K" reads 32 and returns
  // 32 × 1024 = 32768; "K", "-1" and "4096; rm" give 0.
  if (item.empty()) return 0;
  unsigned long long unit = 1;
  if (item.back() == 'K') unit = 1024;
  if (item.back() == 'M') unit = 1024 * 1024;
  if (unit != 1) item.remove_suffix(1);
  if (item.empty() || item.size() > 6) return 0;
  unsigned long long n = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n * unit;
}

namespace {

// rfind starting at position 0 can match only at the start, so this is a prefix test for "/dev/".
bool IsBlockDevice(const Drive& drive) { return drive.name.rfind("/dev/", 0) == 0; }

// Steps through pkexec when administrator rights were asked for; umount first for /X.
CommandPlan Finish(CommandPlan plan, const Drive& drive, bool dismount, bool elevated,
                   std::vector<std::string> main_step) {
  // umount goes first so the volume is free when the checker or mkfs starts; pkexec then prefixes
  // every step, umount included.
  if (dismount && !drive.mount_point.empty()) plan.steps.push_back({"umount", drive.name});
  plan.steps.push_back(std::move(main_step));
  if (elevated) {
    for (auto& step : plan.steps) step.insert(step.begin(), "pkexec");
  }
  return plan;
}

CommandPlan NotABlockDevice(std::string title, const Drive& drive, bool english) {
  CommandPlan plan;
  plan.title = std::move(title);
  plan.english = english;
  plan.notes.push_back(drive.name +
                       (english ? ": not a block device (a network or RAM disk), nothing runs."
                                : ": не блочное устройство (сетевой или RAM диск), команда не "
                                  "запускается."));
  return plan;
}

// A mounted volume is repaired or formatted only after it was unmounted (/X).
std::optional<CommandPlan> RefuseMounted(const std::string& title, const Drive& drive,
                                         bool changes_volume, bool dismount, bool english) {
  // No refusal for a read-only look, when /X was asked (Finish unmounts first), or when nothing is
  // mounted.
  if (!changes_volume || dismount || drive.mount_point.empty()) return std::nullopt;
  CommandPlan plan;
  plan.title = title;
  plan.english = english;
  plan.notes.push_back(
      drive.name +
      (english ? " is mounted at " + drive.mount_point +
                     ": tick \"Dismount the volume\" to unmount it first; nothing runs."
               : " подключен в " + drive.mount_point +
                     ": отметьте \"Инициирует отключение тома\", чтобы сначала отключить его; "
                     "команда не запускается."));
  return plan;
}

}  // namespace

CommandPlan LinuxCheckPlan(const Drive& drive, const CheckOptions& options, bool elevated,
                           bool english) {
  // The window's title names the job, not a Windows command.
  std::string title = (english ? "Disk check " : "Проверка диска ") + drive.name;
  // Network and RAM volumes are named by their mount point, fail the /dev/ test and get a
  // note-only plan before any option is read.
  if (!IsBlockDevice(drive)) return NotABlockDevice(std::move(title), drive, english);
  if (auto refused = RefuseMounted(title, drive, options.fix || options.bad_sectors,
                                   options.dismount, english)) {
    return *refused;
  }
  const auto& table = CheckerTable();
  auto row = std::find_if(table.begin(), table.end(),
                          [&](const CheckerRow& r) { return drive.fs_type == r.fs_type; });
  if (row == table.end()) row = table.end() - 1;

  CommandPlan plan;
  plan.title = std::move(title);
  plan.english = english;
  std::vector<std::string> argv{row->program};
  // /R implies /F, as it does for CHKDSK (and e2fsck refuses -c together with -n).
  const bool fix = options.fix || options.bad_sectors;
  // With /F, ntfsfix's empty fix string adds no argument.
  const char* mode = fix ? row->fix : row->read_only;
  if (*mode) argv.emplace_back(mode);
  if (options.bad_sectors) {
    // A row without a scan option keeps the repair that /R turned on and only adds a note; the
    // plan still runs.
    if (*row->bad_sectors) {
      argv.emplace_back(row->bad_sectors);
    } else {
      plan.notes.push_back(
          "/R: " + std::string(row->program) +
          (english ? " cannot look for bad sectors; the check runs without that scan."
                   : " не умеет искать поврежденные сектора, проверяется без поиска."));
    }
  }
  argv.push_back(drive.name);
  return Finish(std::move(plan), drive, options.dismount, elevated, std::move(argv));
}

CommandPlan LinuxFormatPlan(const Drive& drive, const FormatOptions& options, bool elevated,
                            bool english) {
  std::string title = (english ? "Format " : "Форматирование ") + drive.name;
  if (!IsBlockDevice(drive)) return NotABlockDevice(std::move(title), drive, english);
  if (auto refused = RefuseMounted(title, drive, true, options.dismount, english)) {
    return *refused;
  }
  std::string wanted = options.file_system;
  // With no choice made, an NTFS or UDF volume keeps its file system; any other type reaches the
  // "" row and becomes FAT.
  if (wanted.empty() && drive.fs_type == "ntfs") wanted = "NTFS";
  if (wanted.empty() && drive.fs_type == "udf") wanted = "UDF";
  const auto& table = FormatterTable();
  auto row = std::find_if(table.begin(), table.end(),
                          [&](const FormatterRow& r) { return wanted == r.file_system; });
  CommandPlan plan;
  plan.title = std::move(title);
  plan.english = english;
  // Only names in FormatterTable pass; text such as "ext4; reboot" ends here with a note and no
  // steps.
  if (row == table.end()) {
    plan.notes.push_back("/FS:" + wanted +
                         (english ? ": unknown file system, nothing runs."
                                  : ": неизвестная файловая система, команда не "
                                    "запускается."));
    return plan;
  }
  std::vector<std::string> argv{row->program};
  for (const char* a : row->fs_args) argv.emplace_back(a);
  const char* speed = options.quick ? row->quick : row->full;
  if (*speed) argv.emplace_back(speed);
  if (!options.cluster.empty()) {
    const unsigned long long bytes = ClusterBytes(options.cluster);
    if (bytes == 0) {
      plan.notes.push_back("/A:" + options.cluster +
                           (english ? ": unknown cluster size, nothing runs."
                                    : ": неизвестный размер кластера, команда не "
                                      "запускается."));
      return plan;
    }
    argv.emplace_back(row->cluster);
    // mkfs.fat counts 512-byte sectors: "4096" becomes -s 8, "32K" -s 64, and anything under 512
    // becomes 1; mkfs.ntfs and mkudffs take the bytes unchanged.
    argv.push_back(std::to_string(row->cluster_in_sectors ? std::max(1ULL, bytes / 512) : bytes));
  }
  argv.push_back(drive.name);
  return Finish(std::move(plan), drive, options.dismount, elevated, std::move(argv));
}

}  // namespace disk_tools
