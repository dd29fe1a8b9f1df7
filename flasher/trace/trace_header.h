// The first line of a trace: what identifies the camera and the run. Only what the run itself
// names goes in: ids, bus and address, versions, the settings that shape the conversation, the
// work item and the file names (never a folder, a host or a user name).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "flasher/trace/trace_json.h"
#include "flasher/usb/usb_settings.h"

namespace ostrel::trace {

struct RunFacts {
  std::string program_version;  // "1.2.0.0"
  std::string transport;        // "USB camera 04fc:0960", "simulated camera"
  std::string libusb_version;   // empty when not known
  std::vector<UsbId> ids;       // ids the camera was looked for under
  int bus = 0;                  // 0 when not known
  int address = 0;
  std::string port;  // "1-1.2"
  // The work: the command ("burn", "read-resources" ...), the work item, its options.
  std::string command;
  int work_item = -1;
  bool verify = false;
  bool backup = false;
  std::string fault;  // the simulated camera's faults, if any
  // Isp.ini keys that shape the conversation, "Section.Key" -> value as written.
  std::vector<std::pair<std::string, std::string>> settings;
  // The files the run names, by role ("ParamFile" -> "param.bin"): file names only.
  std::vector<std::pair<std::string, std::string>> files;
};

// The keys of `isp_ini_path` that shape what the camera is sent; file settings only by name.
std::vector<std::pair<std::string, std::string>> ProtocolSettings(const std::string& isp_ini_path);
// The name part of a path, '/' or '\' separated.
std::string FileNameOf(const std::string& path);

Json MakeHeader(const RunFacts& facts);

}  // namespace ostrel::trace
