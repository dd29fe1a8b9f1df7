// ostrel-cli doctor: why the camera can or cannot be reached, and a folder for a bug report.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "cli/json_writer.h"
#include "cli/ostrel/ostrel_context.h"
#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/trace_header.h"
#include "flasher/transport_factory.h"
#include "flasher/usb/isp_results.h"
#include "flasher/usb/usb_device.h"
#include "flasher/usb/usb_doctor.h"

namespace ostrel_cli {
namespace {

namespace fs = std::filesystem;
// Paths are UTF-8 here and wide names at the system's edge (see checked_io.h).
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;
using namespace ostrel;

// The doctor's findings as one JSON object.
std::string DoctorJson(const Run& run, const DoctorReport& report, int exit_code) {
  // Builds the report as one object: the ids searched, the udev rule file, one object per camera
  // seen, and the advice, with "ok" taken from report.ok().
  cli::JsonWriter w;
  w.BeginObject()
      .Member("command", run.command)
      .Member("ok", report.ok())
      .Member("exit_code", exit_code)
      .Member("libusb_version", report.libusb_version)
      .Member("hotplug", report.hotplug)
      .Key("ids")
      .BeginArray();
  // Each id is written in its text form from IdText.
  for (const UsbId& id : report.ids) w.String(IdText(id));
  w.EndArray().Member("udev_rule", report.rule_file).Key("cameras").BeginArray();
  for (const DoctorCamera& c : report.cameras) {
    // "%04o" prints the permission mode in octal, for example 0660 as "0660"; snprintf never
    // writes past the 8 bytes of the buffer.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", c.mode);
    // The mode is filled in only when the device node was found, and is empty otherwise.
    w.BeginObject()
        .Member("id", IdText(c.ids))
        .Member("bus", c.bus)
        .Member("address", c.address)
        .Member("port", c.port)
        .Member("node", c.node)
        .Member("node_found", c.node_found)
        .Member("mode", c.node_found ? mode : "")
        .Member("owner", c.owner)
        .Member("group", c.group)
        .Member("opens", c.opens)
        .Member("open_error", c.open_error)
        .Member("kernel_driver", c.kernel_driver)
        .EndObject();
  }
  w.EndArray().Member("advice", report.advice).EndObject();
  return w.str();
}

// Isp.ini with every path cut to its file name: a report names no folder of the owner's.
std::string IspIniForReport(const std::string& ini) {
  // An Isp.ini that cannot be read gives an empty text, and WriteDoctorReport then writes no
  // Isp.ini at all.
  auto text = ini::ReadWholeFile(ini);
  if (!text) return {};
  ini::IniDocument doc = ini::IniDocument::Parse(*text);
  // Only these keys hold paths; each one present is replaced by its file name, and every other key
  // keeps its value.
  const std::pair<const char*, const char*> kPaths[] = {
      {"Q960", "ParamFile"}, {"Q960", "IspFile"}, {"Q960", "FwFile"}, {"BadPixel", "BadpixelFile"},
      {"Backup", "Folder"},  {"Usb", "Replay"},   {"Usb", "Record"},
  };
  for (const auto& [section, key] : kPaths) {
    if (auto value = doc.Get(section, key)) doc.Set(section, key, trace::FileNameOf(*value));
  }
  return doc.Serialize();
}

// The newest trace that Record= of [Usb] names (the file, or the newest *.jsonl of the folder).
std::string LastTrace(const std::string& ini, const std::string& program_folder) {
  // Without Record= in [Usb] there is no trace to copy.
  const std::string record = LoadUsbSettings(ini).record;
  if (record.empty()) return {};
  // A relative Record= is taken against the program's folder, as CameraRun::Open does when it
  // records.
  const std::string named = ResolveIn(program_folder, record);
  // A regular file is the trace itself; anything else must be a folder to search, or there is no
  // trace.
  if (zelvo::io::KindOf(named) == zelvo::io::PathKind::kRegular) return named;
  if (zelvo::io::KindOf(named) != zelvo::io::PathKind::kDirectory) return {};
  std::error_code ec;
  fs::path newest;
  fs::file_time_type newest_time{};
  // With error_code, a folder that cannot be opened yields no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(NativePath(named), ec)) {
    // Symlinks and files not ending exactly in ".jsonl" are skipped.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec) ||
        entry.path().extension() != ".jsonl") {
      continue;
    }
    const auto time = entry.last_write_time(ec);
    // The first candidate is always taken; after that only a strictly later write time replaces
    // it, so on a tie the file seen first stays.
    if (newest.empty() || time > newest_time) {
      newest = entry.path();
      newest_time = time;
    }
  }
  return newest.empty() ? std::string() : Utf8Path(newest);
}

constexpr char kReportReadme[] =
    "What this folder holds, for a bug report about Ostrel and a camera:\n"
    "\n"
    "doctor.json     what `ostrel-cli doctor --json` found: the cameras seen under the ids of\n"
    "                Isp.ini with bus, address, device node (its permissions, owner and\n"
    "                group), whether it opens, the kernel driver, the udev rule and libusb's\n"
    "                version, and what to do next.\n"
    "Isp.ini         the flasher's settings, every path cut to its file name.\n"
    "last-trace.jsonl  the last recorded conversation with the camera (Record= in [Usb] of\n"
    "                Isp.ini), one JSON line per exchange; its header names the camera, the\n"
    "                program's and libusb's versions, the settings and the work item. Absent\n"
    "                when no run was recorded.\n"
    "last-trace.jsonl.bulk  the bytes of the trace's large transfers, named in it by SHA-256.\n"
    "last-run.log    the log of the recorded run, as the flasher showed it.\n"
    "\n"
    "No host or user name and no folder of this machine is written here by the flasher; the\n"
    "device node's owner and group in doctor.json are the system's accounts for it.\n";

// One folder for a bug report: the doctor's JSON, the last trace with its bulk bytes and log,
// Isp.ini without folders, and a README of what each holds.
bool WriteDoctorReport(const std::string& folder, const std::string& doctor_json,
                       const std::string& ini, const std::string& program_folder,
                       std::string* reason) {
  // An existing folder is accepted; a path that exists as a file fails the KindOf check.
  std::error_code ec;
  fs::create_directories(NativePath(folder), ec);
  if (ec || zelvo::io::KindOf(folder) != zelvo::io::PathKind::kDirectory) {
    *reason = "cannot make the report folder" + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  // Writes one file of the report by name into the folder; on failure it sets reason and returns
  // false.
  auto put = [&](const std::string& name, const std::string& bytes) {
    zelvo::io::IoError error;
    if (zelvo::io::ReplaceFile(Utf8Path(NativePath(folder) / name), bytes, &error)) return true;
    *reason = error.Text();
    return false;
  };
  // A source that is not a regular file counts as done, so a trace without its bulk file or log
  // still gives a report; only a failed read stops it.
  auto copy = [&](const std::string& from, const std::string& name) {
    if (zelvo::io::KindOf(from) != zelvo::io::PathKind::kRegular) return true;
    zelvo::io::IoError error;
    auto bytes = zelvo::io::ReadWholeFileText(from, zelvo::io::kNoSizeLimit, &error);
    if (!bytes) {
      *reason = error.Text();
      return false;
    }
    return put(name, *bytes);
  };
  // The files are written in order, and the first failure stops the rest while leaving the files
  // already written in place.
  if (!put("README.txt", kReportReadme) || !put("doctor.json", doctor_json + "\n")) return false;
  if (const std::string settings = IspIniForReport(ini);
      !settings.empty() && !put("Isp.ini", settings)) {
    return false;
  }
  // Without a trace, the report is complete with the README, doctor.json and Isp.ini.
  const std::string trace = LastTrace(ini, program_folder);
  if (trace.empty()) return true;
  // The bulk file and the log sit beside the trace under its name plus a suffix; CameraRun::Finish
  // writes the log as the trace path plus ".log".
  return copy(trace, "last-trace.jsonl") &&
         copy(trace + trace::kBulkSuffix, std::string("last-trace.jsonl") + trace::kBulkSuffix) &&
         copy(trace + ".log", "last-run.log");
}

int Doctor(Context& context) {
  const cli::Parsed& p = context.p;
  const Run& run = context.run;
  // The doctor searches with the USB settings of Isp.ini and the default udev rule folders; a
  // camera that opens gives 0, otherwise the no-camera exit code.
  const DoctorReport report = RunDoctor(LoadUsbSettings(context.isp_ini.doc), DefaultRuleFolders());
  const int exit_code = report.ok() ? 0 : ExitFor(kIspNoCamera);
  // The report is written before any findings are printed; if it fails, the command returns the
  // file-error code and prints no findings.
  if (p.Has("report")) {
    std::string reason;
    if (!WriteDoctorReport(p.Value("report"), DoctorJson(run, report, exit_code), context.ini,
                           context.program_folder, &reason)) {
      PrintError(p.Value("report"), reason);
      return ExitFor(kIspFileError);
    }
    // With --json this line is printed to standard output ahead of the JSON object.
    std::printf("Report written to %s (see its README.txt)\n", p.Value("report").c_str());
  }
  if (!run.json) {
    for (const std::string& line : DoctorText(report)) std::printf("%s\n", line.c_str());
    return exit_code;
  }
  // The JSON is built again from the same report, so it matches the doctor.json of a report
  // written above.
  std::printf("%s\n", DoctorJson(run, report, exit_code).c_str());
  return exit_code;
}

}  // namespace

// Takes no operands; only --json and --report change what it writes.
const Command kDoctorCommand = {
    "doctor",
    "Usage: ostrel-cli doctor [--json] [--report FOLDER]\n"
    "Explains the connection to the camera: the cameras seen under the ids of section [Usb]\n"
    "with their bus, address and device node, who may open them, whether the udev rule is\n"
    "installed, the kernel driver that holds them, libusb's version, and what to do next.\n"
    "Exits 0 when a camera opens, 5 otherwise. --report FOLDER writes one folder to attach\n"
    "to a bug report: the doctor's JSON, the last trace (Record= in [Usb]) with its bulk\n"
    "file and the log of its run, Isp.ini with its paths cut to file names, and a README.\n",
    /*operands=*/0,
    /*optional_operands=*/0,
    /*standalone=*/false,
    Command::Folder::kNone,
    /*operand_names=*/{},
    /*takes_no_setting=*/nullptr,
    Doctor,
};

}  // namespace ostrel_cli
