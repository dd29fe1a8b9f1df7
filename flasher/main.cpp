// Ostrel: shows FlasherDialog and ends when it closes.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "camera_sim/simulator_transport.h"
#include "common/paths/file_locations.h"
#include "common/qt/qt_services.h"
#include "common/qt/scripted_start.h"
#include "flasher/app/flasher_dialog.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/transport_factory.h"

#ifndef OSTREL_PRODUCT_VERSION
#define OSTREL_PRODUCT_VERSION ""
#endif

namespace {

// Isp.ini and the files it names: beside the program, in the folder it was started from, or per
// user.
const zelvo::locations::Program kFlasherFiles{"ostrel", "Isp.ini",
                                              zelvo::locations::CurrentFolder::kAfterProgram};

void PrintHelp(const zelvo::locations::Choice& files) {
  std::printf(
      "Usage: Zelvo [--help]\n"
      "Ostrel, the USB flasher for small Zelvo-type video cameras: burns the parameter file, ISP\n"
      "core and firmware into a camera in its setup mode, reads it back and verifies it, and\n"
      "reads the camera's resources out.\n"
      "\n"
      "Where files live: Isp.ini is taken from beside the program when it is there, else from\n"
      "the folder the program is started in when that holds one. Otherwise a copy that may\n"
      "write its own folder works there, and an installed copy, or one whose folder is read-\n"
      "only, uses $XDG_CONFIG_HOME/ostrel (~/.config/ostrel), where Isp.ini is made from the\n"
      "installed defaults at the first start. File names in Isp.ini are taken from that folder.\n"
      "%s\n",
      zelvo::locations::Describe(files).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const zelvo::locations::Choice files =
      zelvo::locations::Choose(kFlasherFiles, zelvo::locations::ReadFacts());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp(files);
      return 0;
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrel"));

  std::string files_error;
  const bool files_ready = zelvo::locations::PrepareUserFolder(files, {"Isp.ini"}, &files_error);

  platform::SystemClock clock;
  ostrel::ThreadTimerService timers;
  ostrel::TransportOptions options;
  options.clock = &clock;
  // Isp.ini and the files it names live in the folder chosen above.
  const std::string& folder = files.folder;
  ostrel::MadeTransport made = ostrel::MakeTransport(ostrel::IspIniPath(folder), options);

  const auto clicks = platform::ScriptedClicks();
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
  ostrel::ExecModalRunner modal;
  ostrel::FlasherEnvironment env =
      ostrel::MakeFlasherEnvironment(*dialogs, clock, timers, *made.transport, modal, folder,
                                     made.kind == ostrel::TransportKind::kSimulated);
  env.version = ostrel::ParseProductVersion(OSTREL_PRODUCT_VERSION);
  env.files_description = zelvo::locations::Describe(files);

  ostrel::FlasherDialog dialog(env);
  shown_dialogs.SetOwner(&dialog);
  int code = 0;
  if (clicks) {
    platform::RunScriptedClicks(&dialog, *clicks, printed_dialogs, [&dialog, &code](int c) {
      code = c;
      dialog.done(0);
    });
  }
  dialog.exec();
  return code;
}
