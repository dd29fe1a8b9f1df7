/*
 * Enumerates Linux block devices and mounts under a given root for the disk tab. ReadLinuxDrives
 * walks sys/block and turns each disk without partitions, or each partition, that has sectors into
 * a Drive named /dev/<name>. Mount point and type come from proc/mounts; for unmounted devices the
 * type comes from a caller-supplied lookup such as UdevFsType. Network and ramfs mounts from
 * proc/mounts are appended after the devices.
 */
#include "editor/disk_tools/linux_drives.h"

#include <libudev.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace disk_tools {

namespace fs = std::filesystem;

namespace {

// Reads only the first line, and a missing file gives an empty string. Trailing carriage returns
// and spaces are trimmed so that sysfs values compare exactly.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

struct Mount {
  std::string source;
  std::string point;
  std::string type;
};

// Lines with fewer than three fields are skipped. The source and mount point have their octal
// escapes decoded so they match /dev names and real paths.
std::vector<Mount> ReadMounts(const fs::path& file) {
  std::vector<Mount> mounts;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Mount m;
    if (fields >> m.source >> m.point >> m.type) {
      m.source = DecodeMountField(m.source);
      m.point = DecodeMountField(m.point);
      mounts.push_back(std::move(m));
    }
  }
  return mounts;
}

bool IsNetworkFs(const std::string& type) {
  static const std::set<std::string> kNetwork = {
      "nfs",  "nfs4",  "cifs",  "smb3",       "smbfs",          "9p",          "afs",
      "ceph", "ncpfs", "davfs", "fuse.sshfs", "fuse.glusterfs", "fuse.davfs2", "fuse.rclone"};
  return kNetwork.count(type) != 0;
}

// The type `fs_type` gives for the device whose numbers sysfs shows ("8:17").
std::string FsTypeOf(const fs::path& sys_dev, const FsTypeLookup& fs_type) {
  // sscanf must return exactly 3. "8:17" gives major 8 and minor 17; any text after the numbers
  // fills rest and returns 4, which gives an empty type.
  unsigned major = 0, minor = 0;
  char colon = 0, rest = 0;
  const std::string numbers = FirstLine(sys_dev / "dev");
  if (std::sscanf(numbers.c_str(), "%u%c%u%c", &major, &colon, &minor, &rest) != 3 ||
      colon != ':') {
    return "";
  }
  return fs_type(major, minor);
}

int DiskType(const std::string& name, const fs::path& sys_dev) {
  // Checks run in order, so a name prefix wins over the sysfs files, and CD-ROM wins over
  // removable.
  if (name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) return kTypeRamDisk;
  // SCSI peripheral type 5 is a CD/DVD drive.
  if (name.rfind("sr", 0) == 0 || FirstLine(sys_dev / "device/type") == "5") return kTypeCdRom;
  if (FirstLine(sys_dev / "removable") == "1") return kTypeRemovable;
  return kTypeFixed;
}

bool HasSectors(const fs::path& sys_dev) {
  const std::string size = FirstLine(sys_dev / "size");
  // A missing size file or a zero size excludes the device from the list.
  return !size.empty() && size != "0";
}

// Natural order so sdb2 comes before sdb10.
bool NaturalLess(const std::string& a, const std::string& b) {
  // Digit runs compare by length and then by text. For "sdb2" and "sdb10" the runs "2" and "10"
  // differ in length, so sdb2 comes first. When one string is a prefix of the other, the shorter
  // one sorts first.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && isdigit(static_cast<unsigned char>(b[je]))) ++je;
      const std::string na = a.substr(i, ie - i), nb = b.substr(j, je - j);
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  return a.size() - i < b.size() - j;
}

}  // namespace

std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded: "a\040b" gives 0*64+4*8+0 = 32,
    // a space. Anything else is copied as is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::string UdevFsType(unsigned major, unsigned minor) {
  // Both udev handles are released by their deleters on every return; any failure yields an empty
  // type.
  const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
  if (!context) return "";
  const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
      udev_device_new_from_devnum(context.get(), 'b', makedev(major, minor)), udev_device_unref);
  if (!device) return "";
  const char* type = udev_device_get_property_value(device.get(), "ID_FS_TYPE");
  return type ? type : "";
}

// All paths sit under root, so a tree laid out like / can be read instead of the live system.
std::optional<std::vector<Drive>> ReadLinuxDrives(const std::string& root,
                                                  const FsTypeLookup& fs_type) {
  const fs::path base(root);
  std::error_code ec;
  fs::directory_iterator it(base / "sys/block", ec);
  // Only an unreadable sys/block counts as failure; a missing proc/mounts just leaves every device
  // unmounted.
  if (ec) return std::nullopt;

  const std::vector<Mount> mounts = ReadMounts(base / "proc/mounts");
  std::map<std::string, const Mount*> by_source;
  // emplace keeps the first entry for a source, so a device mounted twice shows its first mount
  // point. The pointers stay valid because mounts is not changed afterwards.
  for (const Mount& m : mounts) by_source.emplace(m.source, &m);

  std::vector<std::string> disks;
  for (const auto& entry : it) disks.push_back(entry.path().filename().string());
  std::sort(disks.begin(), disks.end(), NaturalLess);

  std::vector<Drive> drives;
  auto add = [&](const std::string& name, int type, const fs::path& sys_dev) {
    Drive d;
    d.name = "/dev/" + name;
    d.type = type;
    if (auto m = by_source.find(d.name); m != by_source.end()) {
      d.mount_point = m->second->point;
      d.fs_type = m->second->type;
    } else {
      d.fs_type = FsTypeOf(sys_dev, fs_type);
    }
    drives.push_back(std::move(d));
  };
  for (const std::string& disk : disks) {
    // Loop devices are never listed.
    if (disk.rfind("loop", 0) == 0) continue;
    const fs::path sys_dev = base / "sys/block" / disk;
    const int type = DiskType(disk, sys_dev);
    std::vector<std::string> parts;
    // A subdirectory is a partition when it holds a partition file; an unreadable disk directory
    // yields none.
    for (const auto& sub : fs::directory_iterator(sys_dev, ec)) {
      if (fs::exists(sub.path() / "partition")) parts.push_back(sub.path().filename().string());
    }
    std::sort(parts.begin(), parts.end(), NaturalLess);
    // A disk without partitions is listed itself; a disk with partitions is listed only through
    // them.
    if (parts.empty()) {
      if (HasSectors(sys_dev)) add(disk, type, sys_dev);
      continue;
    }
    for (const std::string& part : parts) {
      if (HasSectors(sys_dev / part)) add(part, type, sys_dev / part);
    }
  }
  for (const Mount& m : mounts) {
    const bool network = IsNetworkFs(m.type);
    if (!network && m.type != "ramfs") continue;
    // These entries have no device, so the mount point serves as both name and mount point.
    drives.push_back(Drive{m.point, network ? kTypeRemote : kTypeRamDisk, m.type, m.point});
  }
  return drives;
}

}  // namespace disk_tools
