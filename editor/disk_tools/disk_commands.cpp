#include "editor/disk_tools/disk_commands.h"

#include <algorithm>
#include <cctype>

namespace disk_tools {

std::string DriveTypeText(int type) {
  switch (type) {
    case kTypeUnknown:
      return "drive type cannot be determined";
    case kTypeNoRootDir:
      return "root directory does not exist";
    case kTypeRemovable:
      return "Съемный диск(ВЫБРАТЬ)";
    case kTypeFixed:
      return "Локальный диск";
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

std::string DriveLine(const Drive& drive) {
  return "(" + drive.name + "): " + DriveTypeText(drive.type);
}

std::vector<std::string> DriveListLines(const std::optional<std::vector<Drive>>& drives) {
  if (!drives) return {kEnumerationFailed};
  std::vector<std::string> lines{kListHeader};
  for (const Drive& d : *drives) lines.push_back(DriveLine(d));
  return lines;
}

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
  if (typed.empty()) return std::nullopt;
  if (windows_letters && (typed.size() != 1 || typed[0] < 'A' || typed[0] > 'Z')) {
    return std::nullopt;
  }
  for (const Drive& d : listed) {
    if (d.name == typed) return d;
  }
  return std::nullopt;
}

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
  if (elevated) return "/K FORMAT" + opts + d + "&pause";
  return "/C FORMAT" + d + opts + "&pause";
}

std::string ElevatedCut(std::string_view parameters) {
  const size_t last = parameters.find_last_of(":\\");
  if (last == std::string_view::npos) return "";
  return std::string(parameters.substr(0, last + 1));
}

const std::vector<CheckerRow>& CheckerTable() {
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

bool IsBlockDevice(const Drive& drive) { return drive.name.rfind("/dev/", 0) == 0; }

// Steps through pkexec when administrator rights were asked for; umount first for /X.
CommandPlan Finish(CommandPlan plan, const Drive& drive, bool dismount, bool elevated,
                   std::vector<std::string> main_step) {
  if (dismount && !drive.mount_point.empty()) plan.steps.push_back({"umount", drive.name});
  plan.steps.push_back(std::move(main_step));
  if (elevated) {
    for (auto& step : plan.steps) step.insert(step.begin(), "pkexec");
  }
  return plan;
}

CommandPlan NotABlockDevice(std::string title, const Drive& drive) {
  CommandPlan plan;
  plan.title = std::move(title);
  plan.notes.push_back(drive.name +
                       ": не блочное устройство (сетевой или RAM диск), команда не "
                       "запускается.");
  return plan;
}

}  // namespace

CommandPlan LinuxCheckPlan(const Drive& drive, const CheckOptions& options, bool elevated) {
  std::string title = "CHKDSK " + drive.name;
  if (!IsBlockDevice(drive)) return NotABlockDevice(std::move(title), drive);
  const auto& table = CheckerTable();
  auto row = std::find_if(table.begin(), table.end(),
                          [&](const CheckerRow& r) { return drive.fs_type == r.fs_type; });
  if (row == table.end()) row = table.end() - 1;

  CommandPlan plan;
  plan.title = std::move(title);
  std::vector<std::string> argv{row->program};
  // /R implies /F, as it does for CHKDSK (and e2fsck refuses -c together with -n).
  const bool fix = options.fix || options.bad_sectors;
  const char* mode = fix ? row->fix : row->read_only;
  if (*mode) argv.emplace_back(mode);
  if (options.bad_sectors) {
    if (*row->bad_sectors) {
      argv.emplace_back(row->bad_sectors);
    } else {
      plan.notes.push_back("/R: " + std::string(row->program) +
                           " не умеет искать поврежденные сектора, проверяется без поиска.");
    }
  }
  argv.push_back(drive.name);
  return Finish(std::move(plan), drive, options.dismount, elevated, std::move(argv));
}

CommandPlan LinuxFormatPlan(const Drive& drive, const FormatOptions& options, bool elevated) {
  std::string title = "FORMAT " + drive.name;
  if (!IsBlockDevice(drive)) return NotABlockDevice(std::move(title), drive);
  std::string wanted = options.file_system;
  if (wanted.empty() && drive.fs_type == "ntfs") wanted = "NTFS";
  if (wanted.empty() && drive.fs_type == "udf") wanted = "UDF";
  const auto& table = FormatterTable();
  auto row = std::find_if(table.begin(), table.end(),
                          [&](const FormatterRow& r) { return wanted == r.file_system; });
  CommandPlan plan;
  plan.title = std::move(title);
  if (row == table.end()) {
    plan.notes.push_back("/FS:" + wanted +
                         ": неизвестная файловая система, команда не "
                         "запускается.");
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
                           ": неизвестный размер кластера, команда не "
                           "запускается.");
      return plan;
    }
    argv.emplace_back(row->cluster);
    argv.push_back(std::to_string(row->cluster_in_sectors ? std::max(1ULL, bytes / 512) : bytes));
  }
  argv.push_back(drive.name);
  return Finish(std::move(plan), drive, options.dismount, elevated, std::move(argv));
}

}  // namespace disk_tools
