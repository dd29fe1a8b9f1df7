/*
 * Tests for the Linux drive list, run against a fake machine instead of the real system.
 * FakeMachine writes /sys/block entries and /proc/mounts as plain files under a temporary root. A
 * lambda stands in for udev and records every device number it is asked about. The tests then
 * check the volumes ReadLinuxDrives returns, which devices reach the udev lookup, the lines shown
 * for the list, a failed enumeration, and the decoding of mount-field escapes.
 */
#include "editor/disk_tools/linux_drives.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace disk_tools {
namespace {

namespace fs = std::filesystem;

// A machine's /sys and /proc/mounts in a temporary folder.
class FakeMachine {
 public:
  // A whole disk has only a removable flag and a size, and no "dev" file, so the udev lookup can
  // never be asked about it.
  void Disk(const std::string& name, const char* removable, const char* size) {
    Put("sys/block/" + name + "/removable", removable);
    Put("sys/block/" + name + "/size", size);
  }
  // A partition is a subfolder of its disk that holds a "partition" file. Its "dev" file holds
  // "major:minor", which is the key the udev lookup receives.
  void Partition(const std::string& disk, const std::string& name, const char* size,
                 const char* dev) {
    const std::string dir = "sys/block/" + disk + "/" + name;
    Put(dir + "/partition", "1");
    Put(dir + "/size", size);
    Put(dir + "/dev", dev);
  }
  // Creates any missing parent folders first. Adds a trailing newline, like the real files have,
  // so the reader has to trim it.
  void Put(const std::string& relative, const std::string& text) {
    fs::path p = dir_.path() / relative;
    fs::create_directories(p.parent_path());
    testing_support::WriteFileBytes(p.string(), text + "\n");
  }
  std::string root() const { return dir_.path().string(); }

 private:
  testing_support::TempDir dir_;
};

// From this machine the list leaves out several entries: sda (it has partitions), the empty sda3,
// the empty card reader sdc, loop0, and the tmpfs and proc mounts. sdd becomes a CD-ROM only
// because of its device/type file.
TEST(LinuxDrives, VolumesTypesMountsAndFileSystems) {
  FakeMachine m;
  m.Disk("sda", "0", "1000");
  m.Partition("sda", "sda10", "100", "8:10");
  m.Partition("sda", "sda2", "100", "8:2");
  m.Partition("sda", "sda3", "0", "8:3");  // an empty extended-partition stub
  m.Disk("sdb", "1", "500");
  m.Partition("sdb", "sdb1", "500", "8:17");
  m.Disk("sdc", "1", "0");  // card reader without a card
  m.Disk("sr0", "1", "10");
  m.Disk("sdd", "0", "10");
  m.Put("sys/block/sdd/device/type", "5");  // a USB DVD drive
  m.Disk("loop0", "0", "10");
  m.Disk("zram0", "0", "10");
  m.Put("proc/mounts",
        "/dev/sda2 / ext4 rw 0 0\n"
        "server:/export /mnt/my\\040share nfs4 rw 0 0\n"
        "none /mnt/ram ramfs rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "proc /proc proc rw 0 0");
  // What udev knows: a type for the unmounted card (8:17) and for the mounted root (8:2), where
  // the mount's own type is the one shown.
  std::vector<std::pair<unsigned, unsigned>> asked;
  // The root partition 8:2 has a udev type ("btrfs"), but the expected list shows the mount's
  // "ext4". The type from the mount wins whenever one exists.
  const auto udev = [&asked](unsigned major, unsigned minor) -> std::string {
    asked.emplace_back(major, minor);
    if (major == 8 && minor == 17) return "vfat";
    if (major == 8 && minor == 2) return "btrfs";
    return "";
  };

  const auto drives = ReadLinuxDrives(m.root(), udev);
  ASSERT_TRUE(drives);
  const std::vector<Drive> want = {
      {"/dev/sda2", kTypeFixed, "ext4", "/"},
      {"/dev/sda10", kTypeFixed, "", ""},
      {"/dev/sdb1", kTypeRemovable, "vfat", ""},
      {"/dev/sdd", kTypeCdRom, "", ""},
      {"/dev/sr0", kTypeCdRom, "", ""},
      {"/dev/zram0", kTypeRamDisk, "", ""},
      {"/mnt/my share", kTypeRemote, "nfs4", "/mnt/my share"},
      {"/mnt/ram", kTypeRamDisk, "ramfs", "/mnt/ram"},
  };
  EXPECT_EQ(*drives, want);
  // Only volumes without a mount are asked about (sda10 and sdb1; the rest have no "dev").
  const std::vector<std::pair<unsigned, unsigned>> want_asked = {{8, 10}, {8, 17}};
  // The mounted sda2 is never looked up, and whole disks have no "dev" file. So only the two
  // unmounted partitions are asked about, in list order.
  EXPECT_EQ(asked, want_asked);
  const auto lines = DriveListLines(drives);
  EXPECT_EQ(lines[3], "(/dev/sdb1): Съемный диск(ВЫБРАТЬ)");
  EXPECT_EQ(DriveFromLine(lines[3]), "/dev/sdb1");
}

TEST(LinuxDrives, UdevKnowsNoTypeOfADeviceThatDoesNotExist) {
  // A device number pair that no device has: the lookup must return "" rather than fail.
  EXPECT_EQ(UdevFsType(4095, 1048575), "");
}

TEST(LinuxDrives, UnreadableSysIsAFailedEnumeration) {
  testing_support::TempDir empty;
  // An empty root has no sys/block, so the enumeration fails. DriveListLines still gives exactly
  // one line for that case.
  EXPECT_FALSE(ReadLinuxDrives(empty.path().string()));
  EXPECT_EQ(DriveListLines(ReadLinuxDrives(empty.path().string())).size(), 1u);
}

TEST(LinuxDrives, MountFieldEscapes) {
  EXPECT_EQ(DecodeMountField("/media/u/My\\040Card"), "/media/u/My Card");
  // Each escape is a backslash followed by three octal digits. Here \011 becomes a tab and \134 a
  // backslash.
  EXPECT_EQ(DecodeMountField("a\\011b\\134c"), "a\tb\\c");
  // An escape cut short, or one with a non-octal digit, is kept as written.
  EXPECT_EQ(DecodeMountField("trailing\\04"), "trailing\\04");
  EXPECT_EQ(DecodeMountField("bad\\999"), "bad\\999");
}

}  // namespace
}  // namespace disk_tools
