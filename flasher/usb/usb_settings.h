// Section [Usb] of Isp.ini: which transport reaches the camera and how.
//   Transport=libusb|simulated|replay   default libusb
//   Replay=FILE                  with Transport=replay: the trace the camera is played from
//   Record=FILE|FOLDER           record every exchange with the camera into FILE, or into a new
//                                trace named by date and time in FOLDER
//   VendorId=0x04FC              the camera's USB vendor id (hex with 0x, or decimal)
//   ProductId=0x0960             its product id
//   Ids=04fc:0961 04fc:0962      further vendor:product pairs (hex, as lsusb shows them), for a
//                                camera that answers under another id in its ISP core
//   ControlTimeoutMs=5000        time-out of one control transfer
//   BulkTimeoutMs=60000          time-out of one bulk chunk, 0 none (the read watchdog warns at 5
//   s) ArrivalPollMs=500            presence polling where the USB stack has no hot-plug events
//   Hotplug=1                    0 polls for arrivals instead of libusb's hot-plug events
//   SettleMs=300                 pause before the first request after the camera arrived
//   ArrivalRetries=5             tries of that first request while the camera is not ready
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini/ini_file.h"

namespace ostrel {

enum class TransportKind { kLibusb, kSimulated, kReplay };

inline constexpr uint16_t kDefaultVendorId = 0x04FC;
inline constexpr uint16_t kDefaultProductId = 0x0960;

struct UsbId {
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  bool operator==(const UsbId&) const = default;
};

// "04fc:0960".
std::string IdText(UsbId id);

struct UsbSettings {
  TransportKind kind = TransportKind::kLibusb;
  uint16_t vendor_id = kDefaultVendorId;
  uint16_t product_id = kDefaultProductId;
  std::vector<UsbId> more_ids;  // Ids=
  uint32_t control_timeout_ms = 5000;
  uint32_t bulk_timeout_ms = 60000;
  uint32_t arrival_poll_ms = 500;
  uint32_t settle_ms = 300;
  uint32_t arrival_retries = 5;
  bool hotplug = true;      // Hotplug=0: poll for arrivals even where libusb has hot-plug events
  std::string replay_file;  // Replay=, as written (relative to Isp.ini's folder)
  std::string record;       // Record=, as written
  // Every id the camera may answer under: VendorId:ProductId first, then Ids, each once.
  std::vector<UsbId> CameraIds() const;
  bool IsCameraId(uint16_t vendor_id, uint16_t product_id) const;
};

// Reads section [Usb] of `isp_ini_path`; a missing file, key or unreadable value keeps the
// default. Values may carry a comment behind blanks and ';'.
UsbSettings LoadUsbSettings(const std::string& isp_ini_path);
// The same from Isp.ini as read already.
UsbSettings LoadUsbSettings(const ini::IniDocument& isp_ini);
// A number written in decimal ("1276") or in hex with 0x ("0x04FC"), and blanks then a ';'
// comment may follow it; nullopt when the text is anything else or above `max`.
std::optional<uint32_t> ParseSettingNumber(std::string_view text, uint32_t max);
// "04fc:0961" (hex, 0x allowed) pairs separated by spaces, commas or semicolons; `bad` gets the
// pairs that do not read.
std::vector<UsbId> ParseUsbIds(std::string_view text, std::vector<std::string>* bad = nullptr);

}  // namespace ostrel
