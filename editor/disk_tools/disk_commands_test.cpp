/*
 * Table-driven checks of disk_commands. They cover the exact cmd.exe strings for CHKDSK and
 * FORMAT, with and without ElevatedCut, the coupling of the fix and scan boxes, the list lines and
 * what a click selects, and which typed selections are refused. They also cover cluster-size
 * parsing and the fsck and mkfs argument vectors of the Linux plans, including the plans that only
 * carry a note and run nothing. Each row pairs a call with its expected result, and the loop
 * streams the input of any failing row.
 */
#include "editor/disk_tools/disk_commands.h"

#include <gtest/gtest.h>

namespace disk_tools {
namespace {

// The elevated rows go through ElevatedCut, so they end at the drive's colon without &pause, the
// way RunElevated would pass them.
TEST(DiskCommandLines, EveryRowOfTheCommandTable) {
  // CheckOptions aggregates follow its field order, fix, dismount, bad_sectors, so this sets /F /X
  // /R.
  const CheckOptions all_check{true, true, true};
  FormatOptions all_format;
  all_format.file_system = "FAT32";
  all_format.cluster = "4096";
  all_format.quick = true;
  all_format.dismount = true;
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {CheckParameters("E", all_check, false), "/C CHKDSK E: /F /X /R &pause"},
      {ElevatedCut(CheckParameters("E", all_check, true)), "/K CHKDSK /F /X /R E:"},
      {FormatParameters("E", all_format, false), "/C FORMAT E: /FS:FAT32 /Q /X /A:4096&pause"},
      {ElevatedCut(FormatParameters("E", all_format, true)),
       "/K FORMAT /FS:FAT32 /Q /X /A:4096 E:"},
      {CheckParameters("E", {}, false), "/C CHKDSK E: &pause"},
      {ElevatedCut(CheckParameters("E", {}, true)), "/K CHKDSK E:"},
      {FormatParameters("E", {}, false), "/C FORMAT E:&pause"},
      {ElevatedCut(FormatParameters("E", {}, true)), "/K FORMAT E:"},
      // Checking the scan alone: the check box rule has set /F too.
      {CheckParameters("E", {AfterScanClicked({false, true}).fix, false, true}, false),
       "/C CHKDSK E: /F /R &pause"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The cut keys on the last of either delimiter, so in a path the final backslash wins over the
// drive's colon.
TEST(DiskCommandLines, ElevatedCutKeepsUpToTheLastColonOrBackslash) {
  EXPECT_EQ(ElevatedCut("/K FORMAT /A:4096 E:&pause"), "/K FORMAT /A:4096 E:");
  EXPECT_EQ(ElevatedCut("C:\\tools\\x.exe"), "C:\\tools\\");
  EXPECT_EQ(ElevatedCut("no delimiter"), "");
}

TEST(DiskCheckBoxes, ScanChecksFixAndUncheckingFixUnchecksScan) {
  struct Case {
    FixAndScan before;
    bool scan_clicked;  // else fix was clicked
    FixAndScan after;
  } cases[] = {
      {{false, true}, true, {true, true}},     // scan checked: fix follows
      {{true, false}, true, {true, false}},    // scan unchecked: fix stays
      {{false, true}, false, {false, false}},  // fix unchecked: scan follows
      {{true, false}, false, {true, false}},   // fix checked: scan stays off
  };
  for (const Case& c : cases) {
    // Each row's before already holds the clicked box's new value; only the other box may change.
    const FixAndScan got = c.scan_clicked ? AfterScanClicked(c.before) : AfterFixClicked(c.before);
    EXPECT_EQ(got.fix, c.after.fix);
    EXPECT_EQ(got.scan, c.after.scan);
  }
}

TEST(DriveList, LinesTypesAndSelection) {
  // Type 9 lies outside the enum, so its line ends after "): ". The default arguments select
  // Russian texts and the Windows failure wording.
  const std::vector<Drive> drives = {{"A", 0, "", ""}, {"B", 1, "", ""}, {"E", 2, "", ""},
                                     {"C", 3, "", ""}, {"N", 4, "", ""}, {"D", 5, "", ""},
                                     {"R", 6, "", ""}, {"Z", 9, "", ""}};
  const std::vector<std::string> want = {"Логические диски:",
                                         "(A): drive type cannot be determined",
                                         "(B): root directory does not exist",
                                         "(E): Съемный диск(ВЫБРАТЬ)",
                                         "(C): Локальный диск",
                                         "(N): remote (network)",
                                         "(D): CDROM",
                                         "(R): RAM disk",
                                         "(Z): "};
  EXPECT_EQ(DriveListLines(drives), want);
  // Without a drive list only the failure line is returned, with no header.
  EXPECT_EQ(DriveListLines(std::nullopt),
            std::vector<std::string>{"Функция GetLogicalDrives завершилась неудачей..."});

  EXPECT_EQ(DriveFromLine("(E): Съемный диск(ВЫБРАТЬ)"), "E");
  EXPECT_EQ(DriveFromLine("(/dev/sdb1): Локальный диск"), "/dev/sdb1");
  // Header, placeholder and failure lines have no brackets, ") x (" has its ')' before its '(',
  // and the empty line has neither.
  for (const char* no_drive : {"Логические диски:", "Обновите Диски",
                               "Функция GetLogicalDrives завершилась неудачей...", ") x (", ""}) {
    EXPECT_EQ(DriveFromLine(no_drive), "") << no_drive;
  }
}

TEST(DriveSelection, OnlyADriveOfTheCurrentListMatchedExactly) {
  const std::vector<Drive> windows = {{"C", 3, "", ""}, {"E", 2, "", ""}};
  const std::vector<Drive> linux_list = {{"/dev/sdb1", 2, "vfat", ""}, {"/mnt/share", 4, "", ""}};
  EXPECT_EQ(FindListedDrive("E", windows, true)->name, "E");
  EXPECT_EQ(FindListedDrive("/dev/sdb1", linux_list, false)->fs_type, "vfat");
  struct Case {
    const char* typed;
    bool windows;
  } refused[] = {
      {"", true},
      {"E: & del x", true},
      {"E & del x", true},
      {"../", true},
      {"F", true},
      {"e", true},
      {" E", true},
      {"E:", true},
      {"", false},
      {"../", false},
      {"/dev/sdb", false},
      {"/dev/sdb1 ", false},
      {"/dev/sdb1;rm", false},
      {"sdb1", false},
      {"$(reboot)", false},
  };
  // Each refused text differs from a listed name by a colon, case, a space, a missing digit or
  // appended shell text; "F" is a valid letter that the list lacks.
  for (const Case& c : refused) {
    EXPECT_FALSE(FindListedDrive(c.typed, c.windows ? windows : linux_list, c.windows))
        << "'" << c.typed << "'";
  }
  // A letter outside A-Z is refused on Windows even if a list somehow shows it.
  EXPECT_FALSE(FindListedDrive("&", {{"&", 2, "", ""}}, true));
}

// Every item of the format's cluster list, from 512 to 32M, plus items that must read as 0: empty,
// a bare suffix, a sign and trailing shell text.
TEST(ClusterSizes, EveryItemOfTheListHasItsBytes) {
  struct Case {
    const char* item;
    unsigned long long bytes;
  } cases[] = {{"512", 512},      {"1024", 1024},   {"2048", 2048},   {"4096", 4096},
               {"8192", 8192},    {"16K", 16384},   {"32K", 32768},   {"64K", 65536},
               {"128K", 131072},  {"256K", 262144}, {"512K", 524288}, {"1M", 1048576},
               {"2M", 2097152},   {"4M", 4194304},  {"8M", 8388608},  {"16M", 16777216},
               {"32M", 33554432}, {"", 0},          {"K", 0},         {"-1", 0},
               {"4096; rm", 0}};
  for (const Case& c : cases) EXPECT_EQ(ClusterBytes(c.item), c.bytes) << c.item;
}

using Argv = std::vector<std::string>;

// Drive aggregates read name, type, fs_type and mount_point; only mounted has a mount point, so
// only it needs /X before a repair.
TEST(LinuxMapping, CheckOptionsBecomeFsckArguments) {
  const Drive card{"/dev/sdb1", kTypeRemovable, "vfat", ""};
  const Drive mounted{"/dev/sdb1", kTypeRemovable, "vfat", "/media/u/CARD"};
  const Drive ext{"/dev/sda2", kTypeFixed, "ext4", ""};
  const Drive exfat{"/dev/sdc1", kTypeRemovable, "exfat", ""};
  const Drive ntfs{"/dev/sdd1", kTypeFixed, "ntfs", ""};
  const Drive unknown{"/dev/sde1", kTypeFixed, "", ""};
  struct Case {
    Drive drive;
    CheckOptions options;
    bool elevated;
    std::vector<Argv> steps;
  } cases[] = {
      {card, {}, false, {{"fsck.fat", "-n", "/dev/sdb1"}}},
      {card, {true, false, false}, false, {{"fsck.fat", "-a", "/dev/sdb1"}}},
      {mounted,
       {true, true, true},
       true,
       {{"pkexec", "umount", "/dev/sdb1"}, {"pkexec", "fsck.fat", "-a", "-t", "/dev/sdb1"}}},
      // A look that changes nothing may run on a mounted volume.
      {mounted, {}, false, {{"fsck.fat", "-n", "/dev/sdb1"}}},
      // /X on a volume that is not mounted has nothing to unmount.
      {ext, {false, true, false}, false, {{"e2fsck", "-n", "/dev/sda2"}}},
      {ext, {true, false, true}, false, {{"e2fsck", "-y", "-c", "/dev/sda2"}}},
      // /R alone still repairs: e2fsck refuses -c with -n, and CHKDSK /R implies /F.
      {ext, {false, false, true}, true, {{"pkexec", "e2fsck", "-y", "-c", "/dev/sda2"}}},
      {exfat, {true, false, false}, false, {{"fsck.exfat", "-y", "/dev/sdc1"}}},
      {ntfs, {}, false, {{"ntfsfix", "-n", "/dev/sdd1"}}},
      {ntfs, {true, false, false}, false, {{"ntfsfix", "/dev/sdd1"}}},
      {unknown, {}, false, {{"fsck", "-n", "/dev/sde1"}}},
  };
  // english defaults to false here, and only the steps are compared; the notes are checked just
  // below.
  for (const Case& c : cases) {
    const CommandPlan plan = LinuxCheckPlan(c.drive, c.options, c.elevated);
    EXPECT_EQ(plan.steps, c.steps) << c.drive.name;
  }
  // A checker without a bad-sector scan says so instead of dropping /R silently.
  const CommandPlan exfat_scan = LinuxCheckPlan(exfat, {true, false, true}, false);
  ASSERT_EQ(exfat_scan.notes.size(), 1u);
  EXPECT_NE(exfat_scan.notes[0].find("/R"), std::string::npos);
  EXPECT_TRUE(LinuxCheckPlan(card, {true, false, true}, false).notes.empty());
}

TEST(LinuxMapping, FormatOptionsBecomeMkfsArguments) {
  const Drive card{"/dev/sdb1", kTypeRemovable, "vfat", ""};
  const Drive mounted{"/dev/sdb1", kTypeRemovable, "vfat", "/media/u/CARD"};
  const Drive ntfs_disk{"/dev/sdd1", kTypeFixed, "ntfs", ""};
  // fmt's arguments follow the FormatOptions fields: file system, cluster, quick, dismount.
  auto fmt = [](const char* fs, const char* cluster, bool quick, bool dismount) {
    FormatOptions o;
    o.file_system = fs;
    o.cluster = cluster;
    o.quick = quick;
    o.dismount = dismount;
    return o;
  };
  struct Case {
    Drive drive;
    FormatOptions options;
    bool elevated;
    std::vector<Argv> steps;
  } cases[] = {
      {card, fmt("", "", false, false), false, {{"mkfs.fat", "-c", "/dev/sdb1"}}},
      {mounted,
       fmt("FAT32", "4096", true, true),
       true,
       {{"pkexec", "umount", "/dev/sdb1"},
        {"pkexec", "mkfs.fat", "-F", "32", "-s", "8", "/dev/sdb1"}}},
      {card,
       fmt("FAT", "32K", false, false),
       false,
       {{"mkfs.fat", "-F", "16", "-c", "-s", "64", "/dev/sdb1"}}},
      {card,
       fmt("NTFS", "64K", true, false),
       false,
       {{"mkfs.ntfs", "-Q", "-c", "65536", "/dev/sdb1"}}},
      {card, fmt("NTFS", "", false, false), false, {{"mkfs.ntfs", "/dev/sdb1"}}},
      {card, fmt("UDF", "2048", true, false), false, {{"mkudffs", "-b", "2048", "/dev/sdb1"}}},
      // The placeholder keeps an NTFS volume NTFS.
      {ntfs_disk, fmt("", "", true, false), false, {{"mkfs.ntfs", "-Q", "/dev/sdd1"}}},
  };
  // Every valid choice gives an empty notes list. The expected vectors show -s counted in sectors
  // for FAT (4096 → 8, 32K → 64), bytes for NTFS and UDF, and no flag for a quick FAT format.
  for (const Case& c : cases) {
    const CommandPlan plan = LinuxFormatPlan(c.drive, c.options, c.elevated);
    EXPECT_EQ(plan.steps, c.steps) << c.options.file_system << " " << c.options.cluster;
    EXPECT_TRUE(plan.notes.empty());
  }
}

// Repairing or formatting a mounted volume under the system's feet corrupts it: without /X
// the plan only says so, in the window's language, and nothing runs.
TEST(LinuxMapping, AMountedVolumeIsNeitherRepairedNorFormattedWithoutDismount) {
  // A fix, a scan alone (which implies repair) and a format all change the volume, so each is
  // refused even when elevated; the note's language follows the english argument.
  const Drive mounted{"/dev/sdb1", kTypeRemovable, "vfat", "/media/u/CARD"};
  FormatOptions quick;
  quick.quick = true;
  struct Case {
    const char* name;
    CommandPlan plan;
    const char* note;
  } cases[] = {
      {"fix", LinuxCheckPlan(mounted, {true, false, false}, false),
       "/dev/sdb1 подключен в /media/u/CARD: отметьте \"Инициирует отключение тома\", чтобы "
       "сначала отключить его; команда не запускается."},
      {"scan, elevated", LinuxCheckPlan(mounted, {false, false, true}, true, true),
       "/dev/sdb1 is mounted at /media/u/CARD: tick \"Dismount the volume\" to unmount it "
       "first; nothing runs."},
      {"format", LinuxFormatPlan(mounted, quick, true, true),
       "/dev/sdb1 is mounted at /media/u/CARD: tick \"Dismount the volume\" to unmount it "
       "first; nothing runs."},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.plan.steps.empty()) << c.name;
    // The refusal must be the only note, word for word, and the step list must be empty.
    EXPECT_EQ(c.plan.notes, std::vector<std::string>{c.note}) << c.name;
  }
}

TEST(LinuxMapping, NothingRunsForVolumesWithoutADeviceOrUnknownChoices) {
  const Drive share{"/mnt/share", kTypeRemote, "nfs", "/mnt/share"};
  const Drive card{"/dev/sdb1", kTypeRemovable, "vfat", ""};
  FormatOptions bad_fs;
  bad_fs.file_system = "ext4; reboot";
  FormatOptions bad_cluster;
  // "7Q" ends in neither K nor M, so Q counts as a non-digit and ClusterBytes gives 0.
  bad_cluster.cluster = "7Q";
  const CommandPlan plans[] = {
      LinuxCheckPlan(share, {true, true, true}, true),
      LinuxFormatPlan(share, {}, true),
      LinuxFormatPlan(card, bad_fs, false),
      LinuxFormatPlan(card, bad_cluster, false),
  };
  // The share fails the /dev/ test, "ext4; reboot" matches no formatter row, and "7Q" is no
  // cluster size, so each plan has no steps and exactly one note.
  for (const CommandPlan& plan : plans) {
    EXPECT_TRUE(plan.steps.empty()) << plan.title;
    EXPECT_EQ(plan.notes.size(), 1u) << plan.title;
  }
}

}  // namespace
}  // namespace disk_tools
