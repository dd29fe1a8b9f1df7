// Helper of the usb_emulated_vs_simulated benchmark; runs under umockdev-wrapper.
//   usb_emulated_burn OUT_FILE ROUND
// Runs one verified burn (work item 2: parameter file, core, 16 MiB firmware, restart, commit,
// read-back, comparison) through the libusb transport on the emulated USB bus and one on the
// in-process simulator, both on a virtual clock for the protocol's pauses, and writes the two
// wall times in seconds ("emulated simulated") to OUT_FILE. Exit 1 when a burn fails.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "bench/burn_files.h"
#include "camera_sim/simulator_transport.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/config/isp_config.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/usb/libusb_transport.h"
#include "flasher/usb/usb_device.h"
#include "testing/emulated_usb_bus.h"
#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace {

namespace fs = std::filesystem;

// One verified burn over `transport`; `service` brings the restarted camera back. The real
// seconds from the start to the end of the work item, or a negative time when it failed.
double VerifiedBurn(ostrel::UsbTransport& transport, testing_support::VirtualTimerClock& clock,
                    const ostrel::IspSettings& prepared, const std::function<void()>& service) {
  testing_support::RecordingDialogServices dialogs;
  ostrel::FlasherSession session({transport, clock, clock, dialogs,
                                  std::filesystem::path(prepared.FwFile).parent_path().string()});
  session.set_transfer_sizes(ostrel::kChipSizes);
  session.settings() = prepared;
  session.settings().WorkItem = ostrel::WorkItem::kBurnAndVerify;
  session.startup().ChipID = ostrel::kChipKvrq960;
  // The burn alone, as the flasher-overhead benchmark measures it; the backup's cost has its own.
  session.procedures().set_backup({false, ""});
  ostrel::IspDispatcher& dispatcher = session.dispatcher();
  // Every post, the camera's return from the transport's thread included, wakes the wait below.
  std::mutex mutex;
  std::condition_variable arrived;
  dispatcher.SetWakeup([&] {
    { std::lock_guard lock(mutex); }
    arrived.notify_all();
  });

  const auto start = std::chrono::steady_clock::now();
  dispatcher.Post(ostrel::IspStart);
  dispatcher.RunUntilIdle();
  clock.AdvanceAndRun(std::chrono::seconds(10));  // the camera's restart
  service();
  {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds(10),
                          [&] { return dispatcher.HasPending(); })) {
      std::fprintf(stderr, "usb_emulated_burn: the camera did not come back\n");
      for (const auto& line : dialogs.log()) std::fprintf(stderr, "  %s\n", line.c_str());
      return -1.0;
    }
  }
  dispatcher.RunUntilIdle();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto log = dialogs.log();
  const bool verified = std::find(log.begin(), log.end(), "Read Verify Success !!!") != log.end();
  if (!verified) {
    // The burn's own lines say why: a benchmark that measures a failed burn measures nothing.
    std::fprintf(stderr, "usb_emulated_burn: the burn did not verify:\n");
    for (const auto& line : log) std::fprintf(stderr, "  %s\n", line.c_str());
  }
  return verified ? seconds : -1.0;
}

double Emulated(const ostrel::IspSettings& settings) {
  testing_support::VirtualTimerClock clock;
  testing_support::EmulatedUsbBus bus(clock, testing_support::kWholeTransfers,
                                      ostrel::kDefaultVendorId, ostrel::kDefaultProductId);
  bus.AddCamera();
  ostrel::LibusbTransport transport(ostrel::UsbSettings{});
  return VerifiedBurn(transport, clock, settings, [&] { bus.Service(); });
}

double Simulated(const ostrel::IspSettings& settings) {
  testing_support::VirtualTimerClock clock;
  ostrel::SimulatorTransport transport(clock);
  transport.AddCamera();
  return VerifiedBurn(transport, clock, settings, [&] { transport.Service(); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: usb_emulated_burn OUT_FILE ROUND\n");
    return 2;
  }
  if (!testing_support::EmulatedUsbBus::Available()) {
    std::fprintf(stderr, "usb_emulated_burn: run me under umockdev-wrapper\n");
    return 77;
  }
  std::mt19937 random(std::random_device{}());
  const fs::path dir = fs::temp_directory_path() / ("usb_emulated_" + std::to_string(random()));
  // Each side burns and reads back its own files, so neither replaces (and pays for deleting)
  // what the other wrote.
  std::optional<ostrel::IspSettings> emulated_files, simulated_files;
  std::error_code made;
  if (fs::create_directories(dir / "emulated", made) &&
      fs::create_directories(dir / "simulated", made)) {
    emulated_files = bench::WriteBurnFiles(dir / "emulated");
    simulated_files = bench::WriteBurnFiles(dir / "simulated");
  }
  if (!emulated_files || !simulated_files) {
    std::error_code error;
    fs::remove_all(dir, error);
    return 1;
  }

  // Alternate which side runs first, so neither always gets the warm caches.
  double emulated, simulated;
  if (std::atoi(argv[2]) % 2 == 0) {
    emulated = Emulated(*emulated_files);
    simulated = Simulated(*simulated_files);
  } else {
    simulated = Simulated(*simulated_files);
    emulated = Emulated(*emulated_files);
  }
  std::error_code error;
  fs::remove_all(dir, error);
  if (emulated < 0 || simulated < 0) return 1;
  std::ofstream out(argv[1]);
  out << emulated << " " << simulated << "\n";
  out.close();
  return out.fail() ? 1 : 0;
}
