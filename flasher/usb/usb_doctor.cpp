/*
 * Gathers, through libusb and the filesystem, what decides whether the flasher can reach the
 * camera, and turns the findings into text. RunDoctor looks for the udev rule and starts its own
 * libusb context. For each device whose ids match the settings, it fills a DoctorCamera through
 * Port, Node and Inspect, then closes the context. Advice is then derived from the collected
 * report alone. DoctorText only reads a finished report, and DoctorReport::ok is true as soon as
 * one camera opens.
 */
#include "flasher/usb/usb_doctor.h"

#include <libusb.h>
#include <sys/stat.h>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>

#include "flasher/usb/libusb_transport.h"

namespace ostrel {
namespace {

// Builds the kernel's port name: the bus number, "-", then the hub port chain joined by "."; bus 1
// with ports {1, 2} gives "1-1.2". A negative count from libusb leaves only the bus number.
std::string Port(libusb_device* device) {
  uint8_t ports[8];
  const int count = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string port = std::to_string(libusb_get_bus_number(device));
  for (int i = 0; i < count; ++i) port += (i ? "." : "-") + std::to_string(ports[i]);
  return port;
}

// Both numbers are zero-padded to three digits: bus 1, address 5 gives /dev/bus/usb/001/005.
std::string Node(int bus, int address) {
  char node[48];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
  return node;
}

// The driver bound to the first interface, by its sysfs link; empty when unknown.
std::string SysfsDriver(const std::string& port) {
  std::error_code ec;
  // ":1.0" names configuration 1, interface 0 of the device at that port; the last part of the
  // link's target is the driver's name.
  const std::filesystem::path link = "/sys/bus/usb/devices/" + port + ":1.0/driver";
  const std::filesystem::path target = std::filesystem::read_symlink(link, ec);
  return ec ? std::string() : target.filename().string();
}

void Inspect(libusb_device* device, DoctorCamera& camera) {
#ifndef _WIN32
  // Windows has no device node: libusb reaches the camera through its WinUSB driver.
  struct stat st {};
  if (stat(camera.node.c_str(), &st) == 0) {
    camera.node_found = true;
    // 07777 keeps the nine permission bits plus setuid, setgid and sticky; Mode later shows only
    // the nine.
    camera.mode = st.st_mode & 07777;
    const passwd* user = getpwuid(st.st_uid);
    const group* grp = getgrgid(st.st_gid);
    // Without a user or group entry, the numeric id stands in its place.
    camera.owner = user ? user->pw_name : std::to_string(st.st_uid);
    camera.group = grp ? grp->gr_name : std::to_string(st.st_gid);
  }
#endif
  libusb_device_handle* handle = nullptr;
  int r = libusb_open(device, &handle);
  // The sysfs name takes precedence; libusb's answer fills in only when sysfs gave none.
  camera.kernel_driver = SysfsDriver(camera.port);
  if (r == LIBUSB_SUCCESS) {
    const int active = libusb_kernel_driver_active(handle, 0);
    // Any answer other than 1, errors included, reads as "none".
    if (camera.kernel_driver.empty()) camera.kernel_driver = active == 1 ? "bound" : "none";
    // With auto-detach on, the claim may detach a bound kernel driver, so it tests whether this
    // process could take interface 0; the interface is released at once.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    r = libusb_claim_interface(handle, 0);
    if (r == LIBUSB_SUCCESS) libusb_release_interface(handle, 0);
    libusb_close(handle);
  } else if (camera.kernel_driver.empty()) {
    camera.kernel_driver = "unknown";
  }
  // After a successful open, r holds the claim's result, so opens needs both the open and the
  // claim to have worked.
  camera.opens = r == LIBUSB_SUCCESS;
  if (!camera.opens) camera.open_error = libusb_error_name(r);
}

std::string Mode(uint32_t mode) {
  std::string text = "---------";
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) {
    // Bit 0400 maps to the first letter, and each step shifts one bit right; 0664 gives
    // "rw-rw-r--".
    if (mode & (0400 >> i)) text[i] = letters[i];
  }
  return text;
}

}  // namespace

bool DoctorReport::ok() const {
  for (const DoctorCamera& c : cameras) {
    if (c.opens) return true;
  }
  return false;
}

std::vector<std::string> DefaultRuleFolders() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
          "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

DoctorReport RunDoctor(const UsbSettings& settings, const std::vector<std::string>& rule_folders) {
  DoctorReport report;
  report.ids = settings.CameraIds();
  for (const std::string& folder : rule_folders) {
    std::error_code ec;
    const std::filesystem::path rule = std::filesystem::path(folder) / kUdevRuleFile;
    // The first folder, in the given order, that holds the rule file wins; a filesystem error
    // counts as not found.
    if (std::filesystem::is_regular_file(rule, ec)) {
      report.rule_file = rule.string();
      break;
    }
  }
  const std::string rule_hint = std::string("Install the udev rule: sudo cp ") + kUdevRuleFile +
                                " /etc/udev/rules.d/ (from packaging/linux/ or the package), "
                                "sudo udevadm control --reload, then plug the camera in again.";

  libusb_context* context = nullptr;
  if (libusb_init(&context) != LIBUSB_SUCCESS) {
    report.advice.push_back(
        "The USB library did not start: no camera can be reached. Check "
        "that /dev/bus/usb exists (in a container, pass the USB bus in).");
    // Returns with libusb_version still empty, which DoctorText prints as "libusb: did not start".
    return report;
  }
  const libusb_version* version = libusb_get_version();
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", version->major, version->minor, version->micro,
                version->nano);
  report.libusb_version = text;
  report.hotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;

  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(context, &list);
  // A negative n from a failed listing skips the loop.
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor descriptor{};
    // Devices whose descriptor does not read are skipped along with those outside the configured
    // ids.
    if (libusb_get_device_descriptor(list[i], &descriptor) != LIBUSB_SUCCESS ||
        !settings.IsCameraId(descriptor.idVendor, descriptor.idProduct)) {
      continue;
    }
    DoctorCamera camera;
    camera.ids = {descriptor.idVendor, descriptor.idProduct};
    camera.bus = libusb_get_bus_number(list[i]);
    camera.address = libusb_get_device_address(list[i]);
    camera.port = Port(list[i]);
    camera.node = Node(camera.bus, camera.address);
    Inspect(list[i], camera);
    report.cameras.push_back(camera);
  }
  // Passing 1 also drops the list's references to the devices; everything the report keeps has
  // already been copied out, so closing the context next leaves the report intact.
  if (list) libusb_free_device_list(list, 1);
  libusb_exit(context);

  std::string wanted;
  // Joined with ", " in CameraIds order, e.g. "04fc:0960, 04fc:0961".
  for (const UsbId& id : report.ids) wanted += (wanted.empty() ? "" : ", ") + IdText(id);
  if (report.cameras.empty()) {
    report.advice.push_back("No camera with the ids " + wanted +
                            " is connected. Plug it in in its setup mode and run "
                            "\"ostrel-cli doctor\" again; \"lsusb\" lists what is connected. "
                            "A camera under other ids needs them in section [Usb] of Isp.ini.");
    // Early return: there is no per-camera advice, and the rule hint is added only when no rule
    // was found.
    if (report.rule_file.empty()) report.advice.push_back(rule_hint);
    return report;
  }
  for (const DoctorCamera& c : report.cameras) {
    const std::string who = "The camera " + IdText(c.ids) + " at " + c.node;
    if (c.opens) continue;
    // Errors are matched by the libusb error name that Inspect stored.
    if (c.open_error == "LIBUSB_ERROR_ACCESS") {
      report.advice.push_back(who + " may not be opened by this user.");
      report.advice.push_back(report.rule_file.empty()
                                  ? rule_hint
                                  : "The rule " + report.rule_file +
                                        " is installed but did not reach the camera: plug it in "
                                        "again, and check that its ids are in the rule.");
    } else if (c.open_error == "LIBUSB_ERROR_BUSY") {
      report.advice.push_back(who + " is held by another program or by the kernel driver \"" +
                              c.kernel_driver +
                              "\": close other programs that use the camera and try again.");
    } else {
      report.advice.push_back(who + " does not open (" + c.open_error +
                              "): plug it in again, on another port or without a hub.");
    }
  }
  // With several cameras, the success lines may follow failure advice for another camera, since
  // one camera that opens is enough.
  if (report.ok()) {
    report.advice.push_back("The camera opens: the flasher can use it.");
    if (report.rule_file.empty()) {
      report.advice.push_back(
          "No udev rule is installed, so only this user (or root) may open "
          "it, and USB autosuspend may interrupt a burn. " +
          rule_hint);
    }
  }
  return report;
}

std::vector<std::string> DoctorText(const DoctorReport& report) {
  std::vector<std::string> lines;
  lines.push_back(report.libusb_version.empty()
                      ? "libusb: did not start"
                      : "libusb " + report.libusb_version +
                            (report.hotplug ? ", hot-plug events" : ", no hot-plug events"));
  std::string wanted;
  for (const UsbId& id : report.ids) wanted += (wanted.empty() ? "" : ", ") + IdText(id);
  lines.push_back("Camera ids looked for: " + wanted);
  lines.push_back(
      std::string("udev rule ") + kUdevRuleFile + ": " +
      (report.rule_file.empty() ? "not installed" : "installed as " + report.rule_file));
  lines.push_back("Cameras seen: " + std::to_string(report.cameras.size()));
  for (const DoctorCamera& c : report.cameras) {
    char where[96];
    std::snprintf(where, sizeof where, "  %s on bus %03d, address %03d (port %s)",
                  IdText(c.ids).c_str(), c.bus, c.address, c.port.c_str());
    lines.push_back(where);
    lines.push_back("    node " + c.node + ": " +
                    (c.node_found ? Mode(c.mode) + " " + c.owner + ":" + c.group : "not found"));
    lines.push_back("    opens: " + std::string(c.opens ? "yes" : "no (" + c.open_error + ")") +
                    ", kernel driver: " + c.kernel_driver);
  }
  lines.push_back("What to do next:");
  for (const std::string& a : report.advice) lines.push_back("  " + a);
  return lines;
}

}  // namespace ostrel
