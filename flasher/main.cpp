// Ostrel: shows FlasherDialog and ends when it closes.
#include <QApplication>

#include "camera_sim/simulator_transport.h"
#include "common/qt/qt_services.h"
#include "flasher/app/flasher_dialog.h"
#include "flasher/config/isp_config.h"
#include "flasher/config/paths.h"
#include "flasher/transport_factory.h"

#ifndef OSTREL_PRODUCT_VERSION
#define OSTREL_PRODUCT_VERSION ""
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Ostrel"));

  platform::SystemClock clock;
  ostrel::ThreadTimerService timers;
  ostrel::TransportOptions options;
  options.clock = &clock;
  // Isp.ini and the files it names live beside the program.
  const std::string folder = ostrel::ProgramFolder();
  ostrel::MadeTransport made = ostrel::MakeTransport(ostrel::IspIniPath(folder), options);

  platform::QtDialogs dialogs;
  ostrel::ExecModalRunner modal;
  ostrel::FlasherEnvironment env;
  env.dialogs = &dialogs;
  env.clock = &clock;
  env.timers = &timers;
  env.transport = made.transport.get();
  env.modal = &modal;
  env.program_folder = folder;
  env.version = ostrel::ParseProductVersion(OSTREL_PRODUCT_VERSION);
  env.simulated = made.kind == ostrel::TransportKind::kSimulated;

  ostrel::FlasherDialog dialog(env);
  dialogs.SetOwner(&dialog);
  dialog.exec();
  return 0;
}
