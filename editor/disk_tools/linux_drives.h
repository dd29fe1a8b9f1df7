// The Linux drive list: block-device volumes from /sys/block, their mounts from /proc/mounts,
// their file systems from the mounts or from udev (libudev), plus network and RAM file systems.
// Read as plain files (no lsblk, no shell), under a root folder that tests replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/disk_tools/disk_commands.h"

namespace disk_tools {

// The file-system type ("vfat") udev found on the block device `major`:`minor`, or "" when it
// found none or the device is unknown.
using FsTypeLookup = std::function<std::string(unsigned major, unsigned minor)>;
// udev's ID_FS_TYPE through libudev: readable without rights, and known for volumes that are not
// mounted.
std::string UdevFsType(unsigned major, unsigned minor);

// The volumes under `root` ("/" on a real machine): every non-empty disk without partitions and
// every partition, typed removable, fixed, CD-ROM or RAM disk; then each network mount and each
// ramfs mount by its mount point. Loop devices are left out. nullopt when /sys/block cannot be
// read (the list then shows the enumeration failure line). A volume that is not mounted has the
// type `fs_type` gives for it.
std::optional<std::vector<Drive>> ReadLinuxDrives(const std::string& root = "/",
                                                  const FsTypeLookup& fs_type = UdevFsType);

// A field of /proc/mounts with its octal escapes ("\040" for a blank) decoded.
std::string DecodeMountField(const std::string& field);

}  // namespace disk_tools
