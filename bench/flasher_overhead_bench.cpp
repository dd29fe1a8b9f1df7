#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "bench/burn_files.h"
#include "bench/quiet_services.h"
#include "camera_sim/fast_clock.h"
#include "camera_sim/simulated_camera.h"
#include "camera_sim/simulator_transport.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/config/isp_config.h"
#include "flasher/dialog_services.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/usb/usb_device.h"
#include "testing/raw_dump_builder.h"

namespace bench {
namespace {

constexpr double kUsbBytesPerSecond = 40e6;

// The transport with a stopwatch: time spent inside the camera and its transfers is the wire's
// share on a real camera, so it is taken out of the flasher's own time. Bulk transfers last at
// least as long as the wire needs for their bytes, so that what runs beside the wire on a real
// camera (the disk taking the read-back as it comes) runs beside it here as well.
class TimedTransport : public ostrel::UsbTransport {
 public:
  explicit TimedTransport(ostrel::UsbTransport& inner) : inner_(inner) {}
  std::optional<std::string> FindCamera() override {
    Stopwatch watch(this);
    return inner_.FindCamera();
  }
  std::unique_ptr<ostrel::CameraPipe> OpenPipe(const std::string& device_path,
                                               ostrel::PipeName pipe) override {
    Stopwatch watch(this);
    auto opened = inner_.OpenPipe(device_path, pipe);
    if (!opened) return nullptr;
    return std::make_unique<Pipe>(this, std::move(opened));
  }
  std::unique_ptr<ostrel::ArrivalSubscription> WatchArrivals(
      std::function<void()> on_arrival) override {
    return inner_.WatchArrivals(std::move(on_arrival));
  }
  double seconds() const { return seconds_; }

 private:
  struct Stopwatch {
    explicit Stopwatch(TimedTransport* timed)
        : owner(timed), start(std::chrono::steady_clock::now()) {}
    ~Stopwatch() {
      owner->seconds_ +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Waits until `bytes` would have crossed the wire since the start.
    void AtWireSpeed(uint64_t bytes) const {
      std::this_thread::sleep_until(
          start +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(static_cast<double>(bytes) / kUsbBytesPerSecond)));
    }
    TimedTransport* owner;
    std::chrono::steady_clock::time_point start;
  };
  class Pipe : public ostrel::CameraPipe {
   public:
    Pipe(TimedTransport* owner, std::unique_ptr<ostrel::CameraPipe> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    ~Pipe() override {
      Stopwatch watch(owner_);
      inner_.reset();
    }
    ostrel::TransferResult Control(ostrel::TransferDirection direction, uint8_t request,
                                   uint16_t value, uint16_t index,
                                   std::span<uint8_t> data) override {
      Stopwatch watch(owner_);
      return inner_->Control(direction, request, value, index, data);
    }
    ostrel::TransferResult Write(std::span<const uint8_t> data) override {
      Stopwatch watch(owner_);
      const ostrel::TransferResult result = inner_->Write(data);
      watch.AtWireSpeed(result.moved);
      return result;
    }
    ostrel::TransferResult Read(std::span<uint8_t> data) override {
      Stopwatch watch(owner_);
      const ostrel::TransferResult result = inner_->Read(data);
      watch.AtWireSpeed(result.moved);
      return result;
    }

   private:
    TimedTransport* owner_;
    std::unique_ptr<ostrel::CameraPipe> inner_;
  };

  ostrel::UsbTransport& inner_;
  double seconds_ = 0;  // steps run one at a time, so no lock is needed
};

// How a round burns: verified or not, with a backup of the camera first (into `backup_folder`,
// the camera then holding `own_firmware`) or without.
struct Round {
  int work_item = 2;
  std::string backup_folder;
  std::vector<uint8_t> own_firmware;
};

// One burn; the real seconds it took and the bulk bytes it moved, or a negative time.
std::pair<double, uint64_t> RunOnce(const ostrel::IspSettings& prepared, const Round& round = {}) {
  ostrel::FastClock time;
  ostrel::SimulatorTransport simulator(time);
  ostrel::CameraConfig config;
  config.factory_firmware = round.own_firmware;
  ostrel::SimulatedCamera& camera = simulator.AddCamera(std::move(config));
  TimedTransport transport(simulator);
  QuietServices services;
  ostrel::FlasherSession session({transport, time, time, services,
                                  std::filesystem::path(prepared.FwFile).parent_path().string()});
  session.set_transfer_sizes(ostrel::kChipSizes);
  session.settings() = prepared;
  session.settings().WorkItem = static_cast<ostrel::WorkItem>(round.work_item);
  session.procedures().set_backup({!round.backup_folder.empty(), round.backup_folder});
  session.startup().ChipID = ostrel::kChipKvrq960;
  ostrel::IspDispatcher& dispatcher = session.dispatcher();

  const auto start = std::chrono::steady_clock::now();
  dispatcher.Post(ostrel::IspStart);
  dispatcher.RunUntilIdle();
  time.SleepFor(std::chrono::seconds(10));  // the camera's restart
  simulator.Service();
  dispatcher.RunUntilIdle();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
      transport.seconds();

  uint64_t bulk = 0;
  for (const auto& r : camera.Requests()) {
    if (r.kind == ostrel::CameraRequest::Kind::kBulkOut ||
        r.kind == ostrel::CameraRequest::Kind::kBulkIn) {
      bulk += r.length;
    }
  }
  const bool ended_well = round.work_item == 2 ? services.verified : services.written;
  return {ended_well ? seconds : -1.0, bulk};
}

}  // namespace

// Runs `rounds` verified burns (work item 2: parameter file, core, 16 MiB firmware, restart,
// commit, read-back, conversion, comparison) through the dispatcher as the window drives it.
// Time spent inside the simulator's transfers, paced to the wire's speed, stands for the wire
// and is not counted.
// Returns the fastest round's remaining real time divided by the time USB 2.0 needs at 40 MB/s
// for the bulk bytes that round moved (both directions): lower is better, goal 0.04 or less.
// Negative when a round does not end in "Read Verify Success !!!".
double FlasherOverheadRatio(int rounds) {
  namespace fs = std::filesystem;
  std::mt19937 random(std::random_device{}());
  const fs::path dir = fs::temp_directory_path() / ("flasher_overhead_" + std::to_string(random()));
  fs::create_directories(dir);
  const std::optional<ostrel::IspSettings> prepared = bench::WriteBurnFiles(dir);
  if (!prepared) return -1.0;
  ostrel::IspSettings settings = *prepared;

  double best = -1.0;
  uint64_t bytes = 0;
  for (int i = 0; i < std::max(rounds, 1); ++i) {
    const auto [seconds, moved] = RunOnce(settings);
    if (seconds < 0) {
      best = -1.0;
      break;
    }
    if (best < 0 || seconds < best) best = seconds;
    bytes = moved;
  }
  std::error_code error;
  fs::remove_all(dir, error);
  if (best < 0 || bytes == 0) return -1.0;
  return best / (static_cast<double>(bytes) / kUsbBytesPerSecond);
}

// A burn that keeps the camera's 16 MiB firmware first, against the same burn without the
// backup, both as the wire would take them: the flasher's own time plus the bulk bytes at
// 40 MB/s. The backup reads the firmware out twice (it is kept only when both read-outs agree),
// so close to 3 is expected.
double BackupOverheadRatio() {
  namespace fs = std::filesystem;
  std::mt19937 random(std::random_device{}());
  const fs::path dir = fs::temp_directory_path() / ("backup_overhead_" + std::to_string(random()));
  fs::create_directories(dir);
  double ratio = -1.0;
  if (const std::optional<ostrel::IspSettings> prepared = bench::WriteBurnFiles(dir)) {
    std::ifstream in(prepared->FwFile, std::ios::binary);
    Round with{1, (dir / "Backups").string(),
               std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    Round without{1, "", with.own_firmware};
    // Each side removes what the other may have left: the backup folder's files.
    fs::remove_all(with.backup_folder);
    const auto [plain, plain_bytes] = RunOnce(*prepared, without);
    fs::remove_all(with.backup_folder);
    const auto [backed, backed_bytes] = RunOnce(*prepared, with);
    const bool kept = fs::exists(fs::path(with.backup_folder) / ostrel::kBackupIndexName);
    if (plain >= 0 && backed >= 0 && kept) {
      ratio = (backed + static_cast<double>(backed_bytes) / kUsbBytesPerSecond) /
              (plain + static_cast<double>(plain_bytes) / kUsbBytesPerSecond);
    }
  }
  std::error_code error;
  fs::remove_all(dir, error);
  return ratio;
}

}  // namespace bench

namespace {

ZELVO_BENCHMARK(backup_overhead, [](const bench::Context&) {
  const double ratio = bench::BackupOverheadRatio();
  bench::Check(ratio > 0, "the burn with a backup on the simulator failed");
  return ratio;
});

// The first round pays for the first touches of the program's memory and code; it is reported
// apart so that the median shows the burns that follow.
ZELVO_BENCHMARK_FIRST_ROUND_APART(flasher_overhead, [](const bench::Context&) {
  const double ratio = bench::FlasherOverheadRatio(1);
  bench::Check(ratio > 0, "the verified burn on the simulator failed");
  return ratio;
});

}  // namespace
