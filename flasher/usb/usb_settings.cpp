/*
 * Turns the text of section [Usb] into a UsbSettings, with a number parser, an id-pair parser, id
 * lookups and two loaders. The loader that takes a path reads the file and passes the document to
 * the second. That one starts from the struct's defaults and overwrites a field only when its key
 * is present and reads. CameraIds and IsCameraId both treat VendorId:ProductId plus Ids as the set
 * of camera ids.
 */
#include "flasher/usb/usb_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <type_traits>

#include "common/ini/ini_file.h"

namespace ostrel {

std::optional<uint32_t> ParseSettingNumber(std::string_view text, uint32_t max) {
  text = ini::WithoutComment(ini::Trim(text));
  int base = 10;
  // from_chars takes no "0x" prefix, so it is cut here; "0x" alone is too short to match and then
  // fails as decimal.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  // Parsed into 64 bits so that a value above a 32-bit max still reaches the max check; "0x04FC"
  // gives 1276.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > max) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::vector<UsbId> ParseUsbIds(std::string_view text, std::vector<std::string>* bad) {
  std::vector<UsbId> ids;
  size_t start = 0;
  // The <= lets a last pair without a trailing separator be read; end + 1 then passes the size and
  // ends the loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of(" ,;\t", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    start = end + 1;
    // Repeated separators give empty pairs, which are skipped rather than reported as bad:
    // "04fc:0961,,04fc:0962" yields two ids.
    if (pair.empty()) continue;
    auto hex = [](std::string_view part) -> std::optional<uint16_t> {
      if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
      }
      uint32_t value = 0;
      auto [parsed_end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
      if (part.empty() || error != std::errc() || parsed_end != part.data() + part.size() ||
          value > 0xFFFF) {
        return std::nullopt;
      }
      return static_cast<uint16_t>(value);
    };
    // A pair without ':' leaves both optionals empty and lands in bad.
    const size_t colon = pair.find(':');
    std::optional<uint16_t> vendor, product;
    if (colon != std::string_view::npos) {
      vendor = hex(pair.substr(0, colon));
      product = hex(pair.substr(colon + 1));
    }
    if (vendor && product) {
      ids.push_back({*vendor, *product});
    } else if (bad) {
      bad->emplace_back(pair);
    }
  }
  return ids;
}

std::vector<UsbId> UsbSettings::CameraIds() const {
  std::vector<UsbId> ids{{vendor_id, product_id}};
  for (const UsbId& id : more_ids) {
    // Repeats are dropped, so a default id also written in Ids appears once.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

bool UsbSettings::IsCameraId(uint16_t vendor, uint16_t product) const {
  const UsbId id{vendor, product};
  return id == UsbId{vendor_id, product_id} ||
         std::find(more_ids.begin(), more_ids.end(), id) != more_ids.end();
}

UsbSettings LoadUsbSettings(const std::string& isp_ini_path) {
  return LoadUsbSettings(ini::ReadSettingsFile(isp_ini_path).doc);
}

UsbSettings LoadUsbSettings(const ini::IniDocument& doc) {
  UsbSettings settings;
  auto number = [&](std::string_view key, uint32_t max, auto& field) {
    if (auto value = doc.Get("Usb", key)) {
      if (auto parsed = ParseSettingNumber(*value, max)) {
        // Each max keeps the value within the field's type, e.g. 0xFFFF for the 16-bit ids.
        field = static_cast<std::remove_reference_t<decltype(field)>>(*parsed);
      }
    }
  };
  if (auto transport = doc.Get("Usb", "Transport")) {
    const std::string_view kind = ini::WithoutComment(*transport);
    // Any text other than simulated or replay, in any letter case, selects libusb.
    settings.kind = ini::EqualsNoCase(kind, "simulated") ? TransportKind::kSimulated
                    : ini::EqualsNoCase(kind, "replay")  ? TransportKind::kReplay
                                                         : TransportKind::kLibusb;
  }
  if (auto replay = doc.Get("Usb", "Replay")) settings.replay_file = *replay;
  if (auto record = doc.Get("Usb", "Record")) settings.record = *record;
  number("VendorId", 0xFFFF, settings.vendor_id);
  number("ProductId", 0xFFFF, settings.product_id);
  number("ControlTimeoutMs", 600000, settings.control_timeout_ms);
  number("BulkTimeoutMs", 3600000, settings.bulk_timeout_ms);
  number("ArrivalPollMs", 60000, settings.arrival_poll_ms);
  number("SettleMs", 60000, settings.settle_ms);
  number("ArrivalRetries", 100, settings.arrival_retries);
  if (auto ids = doc.Get("Usb", "Ids")) settings.more_ids = ParseUsbIds(ini::WithoutComment(*ids));
  uint32_t hotplug = 1;
  // With max 1, Hotplug=2 does not read and hot-plug stays on.
  number("Hotplug", 1, hotplug);
  settings.hotplug = hotplug != 0;
  // ArrivalPollMs=0 reads, but is then replaced by 500.
  if (settings.arrival_poll_ms == 0) settings.arrival_poll_ms = 500;
  return settings;
}

std::string IdText(UsbId id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", id.vendor_id, id.product_id);
  return text;
}

}  // namespace ostrel
