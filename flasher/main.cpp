// Ostrel: shows FlasherDialog and ends when it closes.
#include <QApplication>
#include <cstdio>
#include <string>

#include "camera_sim/simulator_transport.h"
#include "common/io/checked_io.h"
#include "common/paths/file_locations.h"
#include "common/qt/early_arguments.h"
#include "common/qt/qt_services.h"
#include "common/qt/scripted_start.h"
#include "flasher/app/flasher_dialog.h"
#include "flasher/app/product_version.h"
#include "flasher/app/single_instance.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/transport_factory.h"
#include "zelvo_version.h"

namespace {

// Isp.ini and the files it names: beside the program, in the folder it was started from, or per
// user.
const zelvo::locations::Program kFlasherFiles{"ostrel", "Isp.ini",
                                              zelvo::locations::CurrentFolder::kAfterProgram};

constexpr char kUsage[] = "Usage: Zelvo [--help] [--version]\n";

void PrintHelp(const zelvo::locations::Choice& files) {
  std::printf(
      "%s"
      "Ostrel, the USB flasher for small Zelvo-type video cameras: burns the parameter file, ISP\n"
      "core and firmware into a camera in its setup mode, reads it back and verifies it, and\n"
      "reads the camera's resources out.\n"
      "\n"
      "Where files live: Isp.ini is taken from beside the program when it is there, else from\n"
      "the folder the program is started in when that holds one. Otherwise a copy that may\n"
      "write its own folder works there, and an installed copy, or one whose folder is read-\n"
      "only, uses $XDG_CONFIG_HOME/ostrel (~/.config/ostrel), where Isp.ini is made from the\n"
      "installed defaults at the first start. File names in Isp.ini are taken from that folder.\n"
      "\n"
      "One window per user: starting the flasher again brings the running window to the front.\n"
      "One flasher at a time works with a USB camera: a window and ostrel-cli wait their turn.\n"
      "%s\n",
      kUsage, zelvo::locations::Describe(files).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A write past `ulimit -f` fails with its reason like any failed write.
  zelvo::io::IgnoreFileSizeSignal();
  const zelvo::locations::Choice files =
      zelvo::locations::Choose(kFlasherFiles, zelvo::locations::ReadFacts());
  // Answered before any window exists, so that they need no display.
  const QStringList args = platform::ArgumentsWithoutQtOptions(argc, argv);
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      PrintHelp(files);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == QLatin1String("--version") || arg == QLatin1String("-v")) {
      std::printf(
          "Ostrel (Zelvo) %s\n%s\n",
          ostrel::AboutVersionLine(ostrel::ParseProductVersion(zelvo::kFlasherProductVersion))
              .c_str(),
          zelvo::kReleaseLine);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "Zelvo: unknown option %s\n%s", arg.toLocal8Bit().constData(), kUsage);
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrel"));

  // A second start brings the running window to the front instead of opening another one on
  // the same camera. Scripted runs (tests, screenshots) are not starts of the user's.
  const auto clicks = platform::ScriptedClicks();
  ostrel::SingleInstance instance(ostrel::SingleInstanceStem());
  ostrel::FlasherDialog* shown = nullptr;
  if (!clicks && !instance.Claim([&shown] {
        if (shown) ostrel::BringToFront(shown);
      })) {
    if (instance.AskRunningToShow()) {
      std::printf("Ostrel is already running: its window was brought to the front.\n");
      return 0;
    }
    std::fprintf(stderr, "Ostrel is already running, and could not be asked to show itself.\n");
    return 1;
  }

  std::string files_error;
  const bool files_ready = zelvo::locations::PrepareUserFolder(files, {"Isp.ini"}, &files_error);

  platform::SystemClock clock;
  ostrel::ThreadTimerService timers;
  ostrel::TransportOptions options;
  options.clock = &clock;
  // Isp.ini and the files it names live in the folder chosen above.
  const std::string& folder = files.folder;
  ostrel::MadeTransport made = ostrel::MakeTransport(ostrel::IspIniPath(folder), options);
  // [Usb] Record=: every exchange with the camera goes into a trace as it happens.
  std::string record_error;
  if (const ostrel::UsbSettings usb = ostrel::LoadUsbSettings(ostrel::IspIniPath(folder));
      !usb.record.empty()) {
    const std::string& record = usb.record;
    ostrel::trace::RunFacts facts;
    facts.program_version = zelvo::kFlasherProductVersion;
    facts.command = "window";
    facts.ids = usb.CameraIds();
    facts.settings = ostrel::trace::ProtocolSettings(ostrel::IspIniPath(folder));
    const std::string path = ostrel::TracePathFor(ostrel::ResolveIn(folder, record), clock);
    if (!ostrel::StartRecording(made, path, std::move(facts), clock, &record_error)) {
      record_error = "The trace is not recorded: " + record_error;
    }
  }

  platform::QtDialogs shown_dialogs;
  platform::PrintedDialogs printed_dialogs;
  platform::Dialogs* dialogs = clicks ? static_cast<platform::Dialogs*>(&printed_dialogs)
                                      : static_cast<platform::Dialogs*>(&shown_dialogs);
  if (!files_ready) {
    dialogs->MessageBox("Ostrel", files_error, platform::Icon::kError, platform::Buttons::kOk);
  }
  if (!made.refused.empty()) {
    // A demo with a fault that is none would not be the run asked for.
    dialogs->MessageBox("Ostrel", made.refused + "\nMend Isp.ini and start Ostrel again.",
                        platform::Icon::kError, platform::Buttons::kOk);
    return 2;
  }
  for (const std::string* problem : {&made.error, &record_error}) {
    if (!problem->empty()) {
      dialogs->MessageBox("Ostrel", *problem, platform::Icon::kError, platform::Buttons::kOk);
    }
  }
  ostrel::ExecModalRunner modal;
  ostrel::FlasherEnvironment env =
      ostrel::MakeFlasherEnvironment(*dialogs, clock, timers, *made.transport, modal, folder,
                                     made.kind != ostrel::TransportKind::kLibusb);
  env.version = ostrel::ParseProductVersion(zelvo::kFlasherProductVersion);
  env.files_description = zelvo::locations::Describe(files);
  // A simulated or replayed camera is this window's own; a USB camera is shared with every
  // other flasher.
  if (made.kind == ostrel::TransportKind::kLibusb)
    env.camera_lock = ostrel::DefaultCameraLockPath();

  ostrel::FlasherDialog dialog(env);
  shown = &dialog;
  shown_dialogs.SetOwner(&dialog);
  int code = 0;
  if (clicks) {
    platform::RunScriptedClicks(&dialog, *clicks, printed_dialogs, [&dialog, &code](int c) {
      code = c;
      dialog.done(0);
      // Offscreen on Windows, the platform's close leaves the window up, and exec's loop ends
      // only when it is hidden.
      if (dialog.isVisible()) dialog.hide();
    });
  }
  dialog.exec();
  return code;
}
