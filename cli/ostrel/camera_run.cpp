#include "cli/ostrel/camera_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "camera_sim/simulator_transport.h"
#include "common/io/checked_io.h"
#include "flasher/config/paths.h"
#include "flasher/trace/replay_transport.h"
#include "flasher/trace/trace_file.h"
#include "flasher/trace/trace_header.h"
#include "flasher/usb/usb_doctor.h"
#include "zelvo_version.h"

namespace ostrel_cli {

namespace fs = std::filesystem;
// Paths are UTF-8 here and wide names at the system's edge (see checked_io.h).
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;
using namespace ostrel;

CameraRun::CameraRun(Context& context, CameraWork work)
    : context_(context), work_(std::move(work)) {}

CameraRun::~CameraRun() = default;

Doubts CameraRun::doubts() const {
  return context_.p.Has("force") ? Doubts::kSendAnyway : Doubts::kRefuse;
}

std::optional<int> CameraRun::Open() {
  const cli::Parsed& p = context_.p;
  Run& run = context_.run;
  const std::string& ini = context_.ini;
  const ini::SettingsFile& isp_ini = context_.isp_ini;
  cli::ConsoleServices& services = *context_.services;
  std::vector<std::pair<std::string, std::string>>& extra = context_.extra;
  backup_ = BackupSettingsOf(context_);

  if (!context_.lookup.found) {
    PrintError("",
               "no Isp.ini " + cli::PlacesTried(context_.lookup) + "; name one with --config PATH");
    return ExitFor(kIspFileError);
  }
  if (!run.json) std::fprintf(stderr, "%s: settings from %s\n", kProgram, ini.c_str());
  extra.insert(extra.begin(), {"config", ini});
  if (work_.uses_backup_folder) extra.push_back({"backup_folder", backup_.folder});
  if (isp_ini.missing) {
    PrintError(ini, "cannot read the flasher's settings: no such file");
    return ExitFor(kIspFileError);
  }
  LoadStartupConfig(isp_ini.doc, &startup_);

  // The camera: the one Isp.ini names, or the simulator; a simulated run's waits take no time.
  usb_ = LoadUsbSettings(isp_ini.doc);
  if (p.Has("simulate")) usb_.kind = TransportKind::kSimulated;
  if (p.Has("replay")) {
    usb_.kind = TransportKind::kReplay;
    std::error_code ec;
    usb_.replay_file = Utf8Path(fs::absolute(NativePath(p.Value("replay")), ec));
  }
  run.simulated = usb_.kind == TransportKind::kSimulated;
  // A simulated or replayed camera's waits take no real time.
  const bool virtual_time = usb_.kind != TransportKind::kLibusb;
  clock_ = virtual_time ? static_cast<platform::Clock*>(&fast_clock_) : &system_clock_;
  timers_ = &fast_clock_;
  if (!virtual_time) {
    thread_timers_ = std::make_unique<ThreadTimerService>();
    timers_ = thread_timers_.get();
  }
  TransportOptions transport_options;
  transport_options.clock = clock_;
  transport_options.simulator_service_period = std::chrono::milliseconds(0);
  transport_options.simulator = LoadSimulatorSettings(isp_ini.doc);
  transport_options.folder = context_.program_folder;
  if (run.simulated && !transport_options.simulator.unknown.empty()) {
    // As --fault refuses a name that is no fault, so does Isp.ini.
    PrintError(ini, "[Simulator] Fault=" + isp_ini.doc.Get("Simulator", "Fault").value_or("") +
                        ": " + UnknownFaultsReason(transport_options.simulator));
    return ExitFor(kIspFileError);
  }
  for (const std::string& name : context_.simulator.faults) {
    AddFaults(name, transport_options.simulator);
  }
  if (context_.camera_mode) {
    transport_options.simulator.camera = context_.camera_mode;
    transport_options.simulator.unknown_camera.clear();
  }
  made_ = MakeTransport(usb_, transport_options);
  run.transport = made_.description;
  if (!made_.error.empty()) {
    PrintError(usb_.replay_file, made_.error);
    return ExitFor(kIspFileError);
  }
  // --record, else Record= of [Usb]: the conversation goes into a trace as it happens.
  if (p.Has("record") || !usb_.record.empty()) {
    trace_path_ =
        p.Has("record") ? p.Value("record") : ResolveIn(context_.program_folder, usb_.record);
    trace_path_ = TracePathFor(trace_path_, *clock_);
    trace::RunFacts facts;
    facts.program_version = zelvo::kFlasherProductVersion;
    facts.ids = usb_.CameraIds();
    facts.command = run.command;
    facts.work_item = work_.work_item ? WorkItemNumber(*work_.work_item) : -1;
    facts.verify = work_.work_item == WorkItem::kBurnAndVerify;
    facts.backup = work_.burns && backup_.enabled;
    if (run.simulated) {
      for (const std::string& name : transport_options.simulator.faults) {
        facts.fault += (facts.fault.empty() ? "" : ",") + name;
      }
    }
    facts.settings = trace::ProtocolSettings(ini);
    if (!p.positional.empty()) facts.files.push_back({"operand", p.positional[0]});
    if (usb_.kind == TransportKind::kLibusb) {
      // Where the camera is plugged in; nothing of the machine beyond that.
      const DoctorReport seen = RunDoctor(usb_, {});
      facts.libusb_version = seen.libusb_version;
      if (!seen.cameras.empty()) {
        facts.bus = seen.cameras.back().bus;
        facts.address = seen.cameras.back().address;
        facts.port = seen.cameras.back().port;
      }
    }
    std::string reason;
    if (!StartRecording(made_, trace_path_, std::move(facts), *clock_, &reason)) {
      PrintError("--record", reason);
      return ExitFor(kIspFileError);
    }
    extra.push_back({"trace", trace_path_});
  }
  if (run.simulated && !run.json) {
    std::printf("Simulated camera: no real camera is used; waits run on a virtual clock.\n");
  }

  FlasherSessionParts parts{*made_.transport, *clock_, *timers_, services, context_.program_folder};
  parts.isp_ini = &isp_ini;
  parts.progress = [&services](uint64_t done, uint64_t total) {
    services.SetProgress(done, total);
  };
  parts.poll_progress = [&services](uint64_t polls, uint64_t allowed) {
    services.SetPollProgress(polls, allowed);
  };
  session_ = std::make_unique<FlasherSession>(std::move(parts));
  // --wait bounds the camera's return here, with its own exit code.
  session_->dispatcher().SetArrivalLimit(nullptr, {});
  session_->startup() = startup_;
  procedures().set_backup(backup_);
  procedures().set_converter(context_.converter);
  recorder_ = std::make_unique<ResultRecorder>(procedures());
  session_->SetSteps(recorder_.get());
  return std::nullopt;
}

int CameraRun::Finish(const std::function<int()>& work) {
  const Run& run = context_.run;
  cli::ConsoleServices& services = *context_.services;
  int result = kIspOk;
  const auto started = clock_->Now();
  std::string busy;
  if (made_.kind == TransportKind::kLibusb &&
      !camera_lock_.TryTake(DefaultCameraLockPath(), &busy)) {
    PrintError(run.command, busy);
    result = kIspFailed;
  } else if (!made_.transport->FindCamera()) {
    // Every command that needs the camera ends the same way without one.
    PrintError(run.command, "camera not found (" + made_.description + ")");
    result = kIspNoCamera;
  } else {
    result = work();
  }
  int exit_code = !busy.empty() ? kExitCameraBusy : returned_ ? ExitFor(result) : kExitNoReturn;
  if (made_.replay) {
    if (const auto difference = made_.replay->Incomplete()) {
      PrintError("replay", "the flasher did not follow the trace: " + *difference);
      services.AddLog("Replay differs: " + *difference);
      exit_code = kExitReplayDiffers;
    }
  }
  if (made_.recording) {
    // The run's log beside its trace, for the report of a problem.
    std::string log;
    for (const std::string& line : services.log()) log += line + "\n";
    zelvo::io::IoError log_error;
    if (!zelvo::io::ReplaceFile(trace_path_ + ".log", log, &log_error)) {
      PrintError("--record", log_error.Text());
    }
    made_.recording->Close();
    const std::string trace_error = made_.recording->error();
    if (!trace_error.empty()) PrintError("--record", "the trace is incomplete: " + trace_error);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->Now() - started);
  Report(context_, result, exit_code, elapsed);
  return exit_code;
}

int CameraRun::RunWorkItem(const std::function<PreparedWorkItem()>& prepare,
                           const std::string& output_folder) {
  if (session_->LoadChipSettings(startup_.ChipID, &context_.isp_ini) != 0) return kIspFailed;
  const PreparedWorkItem prepared = prepare();
  if (prepared.why == NotPrepared::kBackupRefused) return kIspFailed;
  if (prepared.why == NotPrepared::kFilesMissing) {
    context_.services->Dialogs().MessageBox(ExeTitle(), prepared.missing_box,
                                            platform::Icon::kWarning, platform::Buttons::kOk);
    // The flasher's box does not name the file; a script needs to know which one. An empty
    // key (a fresh per-user Isp.ini) is told as such, with how to fill it.
    if (!prepared.unset_keys.empty()) {
      PrintError("", UnsetChipFilesAdvice(prepared.unset_keys, context_.ini));
    } else if (!prepared.missing.empty()) {
      PrintError(prepared.missing.front(), "no such file");
    }
    return kIspFileError;
  }
  // Before anything is sent: the files sent are what their roles need, and every file the
  // work item writes can be written.
  WorkItemFiles files = prepared.files;
  if (!output_folder.empty()) files.output_folders.push_back(output_folder);
  const bool cleared = ClearedForCamera(CheckWorkItemFiles(files), doubts(), *context_.services);
  int result = Dispatch(cleared);
  // A read whose read-out never ran read nothing.
  if (session_->settings().WorkItem == WorkItem::kRead && result == kIspOk &&
      !recorder_->read_out_ran()) {
    result = kIspFailed;
  }
  return result;
}

int CameraRun::Dispatch(bool cleared) {
  cli::ConsoleServices& services = *context_.services;
  IspDispatcher& dispatcher = session_->dispatcher();
  platform::Clock& clock = *clock_;
  const int wait_seconds = context_.wait_seconds;
  if (cleared) dispatcher.Post(IspStart);
  const std::chrono::milliseconds limit = std::chrono::seconds(wait_seconds);
  const std::chrono::milliseconds step{100};
  while (cleared) {
    dispatcher.RunUntilIdle();
    if (!dispatcher.ArrivalRegistered()) break;
    if (made_.replay && made_.replay->difference()) {
      // The flasher left the recorded conversation: nothing more will come.
      dispatcher.Post(IspEnd);
      continue;
    }
    if (waited_ >= limit) {
      services.AddLog("Camera did not come back within " + std::to_string(wait_seconds) + " s");
      returned_ = false;
      dispatcher.Post(IspEnd);
      continue;
    }
    if (made_.simulator) {
      // Nothing happens on the simulated bus between its events: the virtual clock jumps to
      // the next one, or to the limit, instead of ticking through a wait of hours.
      std::chrono::milliseconds jump = limit - waited_;
      if (const auto next = made_.simulator->NextEvent()) {
        jump = std::min(jump,
                        std::chrono::duration_cast<std::chrono::milliseconds>(*next - clock.Now()));
      }
      jump = std::max(jump, std::chrono::milliseconds(1));
      clock.SleepFor(jump);
      made_.simulator->Service();
      waited_ += jump;
    } else if (made_.replay) {
      clock.SleepFor(step);
      made_.replay->Service();
      waited_ += step;
    } else {
      std::this_thread::sleep_for(step);
      waited_ += step;
    }
    services.SetWaitProgress(static_cast<uint64_t>(waited_.count() / 1000),
                             static_cast<uint64_t>(wait_seconds));
  }
  services.SetWaitProgress(0, 0);
  dispatcher.UnregisterArrivalNotice();
  return cleared ? recorder_->result() : kIspFileError;
}

}  // namespace ostrel_cli
