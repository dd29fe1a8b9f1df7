#include "flasher/usb/usb_settings.h"

#include <charconv>
#include <type_traits>

#include "common/ini/ini_file.h"

namespace ostrel {

std::optional<uint32_t> ParseSettingNumber(std::string_view text, uint32_t max) {
  text = ini::Trim(text);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > max) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

UsbSettings LoadUsbSettings(const std::string& isp_ini_path) {
  UsbSettings settings;
  auto text = ini::ReadWholeFile(isp_ini_path);
  if (!text) return settings;
  ini::IniDocument doc = ini::IniDocument::Parse(*text);
  auto number = [&](std::string_view key, uint32_t max, auto& field) {
    if (auto value = doc.Get("Usb", key)) {
      if (auto parsed = ParseSettingNumber(*value, max)) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(*parsed);
      }
    }
  };
  if (auto transport = doc.Get("Usb", "Transport")) {
    settings.kind = ini::EqualsNoCase(*transport, "simulated") ? TransportKind::kSimulated
                                                                : TransportKind::kLibusb;
  }
  number("VendorId", 0xFFFF, settings.vendor_id);
  number("ProductId", 0xFFFF, settings.product_id);
  number("ControlTimeoutMs", 600000, settings.control_timeout_ms);
  number("BulkTimeoutMs", 3600000, settings.bulk_timeout_ms);
  number("ArrivalPollMs", 60000, settings.arrival_poll_ms);
  if (settings.arrival_poll_ms == 0) settings.arrival_poll_ms = 500;
  return settings;
}

}  // namespace ostrel
