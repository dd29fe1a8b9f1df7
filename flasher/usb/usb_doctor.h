// What stands between the flasher and the camera on this machine: the cameras seen under the
// ids of [Usb] with their bus, address and device node, who may open them, whether the udev rule
// is installed, which kernel driver holds them, libusb's version, and what to do next. The data
// only; `ostrel-cli doctor` prints it as text or JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flasher/usb/usb_settings.h"

namespace ostrel {

struct DoctorCamera {
  UsbId ids;
  int bus = 0;
  int address = 0;
  std::string port;         // "1-1.2", the kernel's name of where it is plugged in
  std::string node;         // /dev/bus/usb/BBB/DDD
  bool node_found = false;  // stat() of the node worked
  uint32_t mode = 0;        // permission bits of the node
  std::string owner, group;
  bool opens = false;         // libusb_open and claiming its first interface worked
  std::string open_error;     // libusb's name of the error, when it did not
  std::string kernel_driver;  // "none", a driver's name, or "bound" when its name is unknown
};

struct DoctorReport {
  std::string libusb_version;  // "1.0.26.11724"; empty when libusb did not start
  bool hotplug = false;
  std::vector<UsbId> ids;  // what was looked for
  std::string rule_file;   // the udev rule found, or empty
  std::vector<DoctorCamera> cameras;
  std::vector<std::string> advice;  // what to do next, in order
  // A camera was seen and opens.
  bool ok() const;
};

// The udev rule's usual places, the administrator's first.
std::vector<std::string> DefaultRuleFolders();

DoctorReport RunDoctor(const UsbSettings& settings, const std::vector<std::string>& rule_folders);

// The report for people, line by line.
std::vector<std::string> DoctorText(const DoctorReport& report);

}  // namespace ostrel
