/*
 * Builds the JSON header line of a trace. MakeHeader gathers the run's facts (program, transport,
 * camera ids and location, the command and its options, file names and chosen settings) into one
 * object. That object carries the "ev", "format" and "version" fields that ParseTrace checks.
 * ProtocolSettings supplies the settings from a fixed list of INI keys, and FileNameOf strips
 * directories so that only file names are recorded.
 */
#include "flasher/trace/trace_header.h"

#include "common/ini/ini_file.h"
#include "flasher/trace/trace_file.h"
#include "flasher/usb/usb_settings.h"

namespace ostrel::trace {

namespace {

struct Key {
  const char* section;
  const char* key;
  bool file;  // a path: only its file name goes in
};
// ProtocolSettings returns the found keys in this table's order.
constexpr Key kProtocolKeys[] = {
    {"DevNo", "ChipID", false},
    {"Q960", "AutoPowerDownQ960", false},
    {"Q960", "ParamAddressQ960", false},
    {"Q960", "CoreAddressQ960", false},
    {"Q960", "DramAddressQ960", false},
    {"Q960", "RomAddressQ960", false},
    {"Q960", "SectorAddressQ960", false},
    {"Q960", "IspTimeoutSec", false},
    {"Q960", "FwFileID", false},
    {"Q960", "ParamFile", true},
    {"Q960", "IspFile", true},
    {"Q960", "FwFile", true},
    {"BadPixel", "LinkFlag", false},
    {"BadPixel", "BadpixelFile", true},
    {"Backup", "Enabled", false},
    {"Usb", "Transport", false},
    {"Usb", "VendorId", false},
    {"Usb", "ProductId", false},
    {"Usb", "Ids", false},
    {"Usb", "ControlTimeoutMs", false},
    {"Usb", "BulkTimeoutMs", false},
    {"Usb", "SettleMs", false},
    {"Usb", "ArrivalRetries", false},
    {"Usb", "Hotplug", false},
    {"Simulator", "Fault", false},
    {"Simulator", "RawDump", false},
};

}  // namespace

// Splits on the last '/' or '\', so both C:\fw\a.bin and fw/a.bin give a.bin. A path with neither
// separator comes back whole.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::pair<std::string, std::string>> ProtocolSettings(const std::string& isp_ini_path) {
  std::vector<std::pair<std::string, std::string>> out;
  auto text = ini::ReadWholeFile(isp_ini_path);
  // An unreadable file gives an empty list rather than an error. Keys missing from the file are
  // skipped.
  if (!text) return out;
  const ini::IniDocument doc = ini::IniDocument::Parse(*text);
  for (const Key& k : kProtocolKeys) {
    if (auto value = doc.Get(k.section, k.key)) {
      // Each entry is named "Section.Key", e.g. "Usb.VendorId", and path values keep only their
      // file name.
      out.emplace_back(std::string(k.section) + "." + k.key, k.file ? FileNameOf(*value) : *value);
    }
  }
  return out;
}

Json MakeHeader(const RunFacts& facts) {
  Json h = Json::Object();
  h.Set("ev", Json::String("header"));
  h.Set("format", Json::String(kFormatName));
  h.Set("version", Json::Number(kFormatVersion));
  h.Set("program", Json::String(facts.program_version));
  h.Set("transport", Json::String(facts.transport));
  if (!facts.libusb_version.empty()) h.Set("libusb", Json::String(facts.libusb_version));
  Json camera = Json::Object();
  Json ids = Json::Array();
  for (const UsbId& id : facts.ids) ids.Push(Json::String(IdText(id)));
  camera.Set("ids", std::move(ids));
  // A zero bus or address is left out, as are an empty libusb version, port or fault.
  if (facts.bus) camera.Set("bus", Json::Number(facts.bus));
  if (facts.address) camera.Set("address", Json::Number(facts.address));
  if (!facts.port.empty()) camera.Set("port", Json::String(facts.port));
  h.Set("camera", std::move(camera));
  Json work = Json::Object();
  work.Set("command", Json::String(facts.command));
  work.Set("work_item", Json::Number(facts.work_item));
  work.Set("verify", Json::Bool(facts.verify));
  work.Set("backup", Json::Bool(facts.backup));
  if (!facts.fault.empty()) work.Set("fault", Json::String(facts.fault));
  Json files = Json::Object();
  // Only the file name of each role's path goes into the header, the same stripping
  // ProtocolSettings applies.
  for (const auto& [role, name] : facts.files) files.Set(role, Json::String(FileNameOf(name)));
  work.Set("files", std::move(files));
  h.Set("work", std::move(work));
  Json settings = Json::Object();
  for (const auto& [key, value] : facts.settings) settings.Set(key, Json::String(value));
  h.Set("settings", std::move(settings));
  return h;
}

}  // namespace ostrel::trace
