// Work items 1, 2 and 3 through the libusb transport on the emulated USB bus, run side by side
// with the same work on the in-process simulator: the window must see the same thing either
// way. The camera's restart reaches the flasher as a hot-plug arrival from libusb.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulator_transport.h"
#include "common/ini/ini_file.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/usb/libusb_transport.h"
#include "flasher/usb/usb_device.h"
#include "testing/emulated_usb_bus.h"
#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using brn_fixture::PatternBytes;

// The cameras on one side: time, a transport and the camera behind it.
class World {
 public:
  virtual ~World() = default;
  virtual UsbTransport& transport() = 0;
  virtual SimulatedCamera& camera() = 0;
  // Lets the camera's restart end and puts it back on the bus.
  virtual void Service() = 0;
  testing_support::VirtualTimerClock clock;
};

// The two transports are compared on a camera that takes its time to restart, so that both see
// its return as a notice; a strict camera is back before either can watch, and the in-process
// bus finds it sooner than the emulated one.
CameraConfig KindCamera() {
  CameraConfig config;
  config.mode = CameraMode::kKind;
  return config;
}

class SimulatedWorld : public World {
 public:
  UsbTransport& transport() override { return transport_; }
  SimulatedCamera& camera() override { return camera_; }
  void Service() override { transport_.Service(); }

 private:
  SimulatorTransport transport_{clock};
  SimulatedCamera& camera_ = transport_.AddCamera(KindCamera());
};

class EmulatedWorld : public World {
 public:
  // `settings` as [Usb] of Isp.ini would give them.
  explicit EmulatedWorld(uint32_t capabilities, UsbSettings settings = Settings())
      : bus_(clock, capabilities, kDefaultVendorId, kDefaultProductId),
        camera_(bus_.AddCamera(KindCamera())) {
    transport_ = std::make_unique<LibusbTransport>(settings, &clock);
  }
  static UsbSettings Settings() {
    UsbSettings settings;
    settings.bulk_timeout_ms = 2000;
    return settings;
  }
  ~EmulatedWorld() override { transport_.reset(); }
  UsbTransport& transport() override { return *transport_; }
  SimulatedCamera& camera() override { return camera_; }
  void Service() override { bus_.Service(); }
  testing_support::EmulatedUsbBus& bus() { return bus_; }

 private:
  testing_support::EmulatedUsbBus bus_;
  SimulatedCamera& camera_;
  std::unique_ptr<LibusbTransport> transport_;
};

// What the window of one flasher saw, and what reached the camera.
struct Seen {
  Strings log;
  Strings status;
  std::vector<int> events;
  std::string caption;
  std::vector<CameraRequest> commands;
  std::optional<std::vector<uint8_t>> burnt;
  std::string raw_file;
  Strings exported;
};

// The flasher as the window drives it, over one world, with its files in `dir`.
class Flasher {
 public:
  Flasher(World& world, const fs::path& dir, ProcedureOptions options = {})
      : world_(world), dir_(dir), session_(Parts(world, dir, options)) {
    fs::create_directories(dir_);
    // The backup before a burn has a test of its own; the others look at the burn alone.
    session_.procedures().set_backup({false, (dir_ / "Backups").string()});
    parts_.image = PatternBytes(200000, 1);
    parts_.section1 = {{1, PatternBytes(100, 2)}, {2, PatternBytes(50, 3)}};
    parts_.section2 = {{130, PatternBytes(10, 4)}};
    raw_ = brn_fixture::BuildRawDump(parts_);
    std::string brn;
    EXPECT_EQ(ConvertRawToBrn(raw_, 256, &brn), 0);
    settings_.ParamAddress = 0x1000;
    settings_.CoreAddress = 0x20000;
    settings_.DramAddress = 0x400000;
    settings_.RomAddress = 0x10000;
    settings_.SectorAddress = 0x40;
    settings_.ParamFile = Write("param.txt", PatternBytes(300, 5));
    settings_.IspFile = Write("core.bin", PatternBytes(5000, 6));
    settings_.FwFile = Write("fw.bin", brn);
    startup_.ChipID = 10;
    startup_.AutoPowerDown = 1;

    world.camera().UpdateConfig(
        [this](CameraConfig& c) { c.resource_image.assign(raw_.begin(), raw_.end()); });
    session_.set_transfer_sizes(kChipSizes);
    dispatcher_.SetObserver([this](int id, bool handled) {
      if (handled) events_.push_back(id);
    });
    // Every post, the camera's return from the transport's thread included, wakes the test.
    dispatcher_.SetWakeup([this] {
      { std::lock_guard lock(mutex_); }
      arrived_.notify_all();
    });
  }

  // Starts the work item, lets the camera's restart pass (10 s on the virtual clock) and waits
  // for its return to come through the transport's arrival notice.
  void Run(int work_item) {
    settings_.WorkItem = static_cast<WorkItem>(work_item);
    if (work_item == 3) dialogs_.dialogs.QueueFolder((dir_ / "out").string());
    fs::create_directories(dir_ / "out");
    dispatcher_.Post(IspStart);
    dispatcher_.RunUntilIdle();
    if (!dispatcher_.ArrivalRegistered()) return;
    world_.clock.AdvanceAndRun(std::chrono::seconds(10));
    world_.Service();
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(5), [this] {
      return dispatcher_.HasPending();
    })) << "the camera's return never came through";
    lock.unlock();
    dispatcher_.RunUntilIdle();
  }

  // A verified burn whose camera may not come back where the flasher looks: when it does not
  // (`returns` false), the bound of the wait runs out on the virtual clock.
  void Burn(bool returns) {
    settings_.WorkItem = WorkItem::kBurnAndVerify;
    dispatcher_.Post(IspStart);
    dispatcher_.RunUntilIdle();
    if (!dispatcher_.ArrivalRegistered()) return;
    world_.clock.AdvanceAndRun(std::chrono::seconds(10));
    world_.Service();
    if (returns) {
      std::unique_lock lock(mutex_);
      ASSERT_TRUE(arrived_.wait_for(lock, std::chrono::seconds(5), [this] {
        return dispatcher_.HasPending();
      })) << "the camera's return never came through";
    } else {
      world_.clock.AdvanceAndRun(session_.options().arrival_wait);
    }
    dispatcher_.RunUntilIdle();
  }

  Seen Result() {
    Seen seen{dialogs_.log(),
              {},
              events_,
              dialogs_.caption(),
              world_.camera().ControlRequests(),
              world_.camera().Storage(0x10000),
              ReadFile(settings_.FwFile + ".raw"),
              {}};
    // Paths differ between the two sides only by their folder.
    for (std::string& line : seen.log) {
      for (size_t at; (at = line.find(dir_.string())) != std::string::npos;) {
        line.replace(at, dir_.string().size(), "DIR");
      }
    }
    for (const std::string& s : dialogs_.status()) {
      seen.status.push_back(fs::path(s).filename().string() + " | " + s.substr(0, s.find(':')));
    }
    if (fs::exists(dir_ / "out")) {
      for (const auto& entry : fs::recursive_directory_iterator(dir_ / "out")) {
        if (entry.is_regular_file()) {
          seen.exported.push_back(fs::relative(entry.path(), dir_ / "out").string() + ":" +
                                  std::to_string(entry.file_size()));
        }
      }
      std::sort(seen.exported.begin(), seen.exported.end());
    }
    return seen;
  }
  testing_support::RecordingDialogServices& dialogs() { return dialogs_; }
  FlasherSession& session() { return session_; }

 private:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    testing_support::WriteFileBytes(path, bytes);
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    return ini::ReadWholeFile(path).value_or(std::string());
  }

  World& world_;
  fs::path dir_;
  brn_fixture::RawDumpParts parts_;
  std::string raw_;
  FlasherSessionParts Parts(World& world, const fs::path& dir, const ProcedureOptions& options) {
    FlasherSessionParts parts{world.transport(), world.clock, world.clock, dialogs_, dir.string()};
    parts.options = options;
    return parts;
  }

  testing_support::RecordingDialogServices dialogs_;
  FlasherSession session_;
  IspSettings& settings_ = session_.settings();
  StartupConfig& startup_ = session_.startup();
  IspDispatcher& dispatcher_ = session_.dispatcher();
  std::vector<int> events_;
  std::mutex mutex_;
  std::condition_variable arrived_;
};

struct Case {
  int work_item;
  uint32_t capabilities;
};

class EmulatedWorkItemTest : public ::testing::TestWithParam<Case> {
 protected:
  testing_support::TempDir dir_;
};

TEST_P(EmulatedWorkItemTest, RunsAsOnTheInProcessSimulator) {
  const Case c = GetParam();
  Seen simulated, emulated;
  {
    SimulatedWorld world;
    Flasher flasher(world, dir_.path() / "simulated");
    flasher.Run(c.work_item);
    simulated = flasher.Result();
  }
  int device_before = 0, device_after = 0;
  {
    EmulatedWorld world(c.capabilities);
    device_before = world.bus().DeviceNumber(world.camera());
    Flasher flasher(world, dir_.path() / "emulated");
    flasher.Run(c.work_item);
    emulated = flasher.Result();
    device_after = world.bus().DeviceNumber(world.camera());
    EXPECT_TRUE(world.bus().UnknownIoctls().empty());
  }
  EXPECT_EQ(emulated.log, simulated.log);
  EXPECT_EQ(emulated.status, simulated.status);
  EXPECT_EQ(emulated.events, simulated.events);
  EXPECT_EQ(emulated.caption, simulated.caption);
  EXPECT_EQ(emulated.commands, simulated.commands);
  EXPECT_EQ(emulated.burnt, simulated.burnt);
  EXPECT_EQ(emulated.raw_file, simulated.raw_file);
  EXPECT_EQ(emulated.exported, simulated.exported);

  // The work went all the way through the restart (and for a burn to the power-down).
  const std::vector<int> events = {IspStart, IspWait, IspArrived, IspEnd};
  const std::vector<int> verified = {IspStart, IspWait, IspArrived, IspVerify, IspEnd};
  EXPECT_EQ(emulated.events, c.work_item == 2 ? verified : events);
  EXPECT_EQ(emulated.caption, "ISP Q960 [5.5.2] - [3.2.1.0]");
  EXPECT_GT(device_before, 0);
  if (c.work_item == 3) {
    EXPECT_GT(device_after, device_before) << "back from the restart under a new number";
  } else {
    EXPECT_EQ(device_after, 0) << "powered down, off the bus";
  }
  const std::string last = c.work_item == 1   ? "ISP Write File OK !!!"
                           : c.work_item == 2 ? "Read Verify Success !!!"
                                              : "Read Resource Files Success !!!";
  EXPECT_NE(std::find(emulated.log.begin(), emulated.log.end(), last), emulated.log.end());
}

INSTANTIATE_TEST_SUITE_P(EmulatedBus, EmulatedWorkItemTest,
                         ::testing::Values(Case{1, testing_support::kWholeTransfers},
                                           Case{2, testing_support::kWholeTransfers},
                                           Case{3, testing_support::kWholeTransfers},
                                           Case{1, testing_support::kSplitTransfers},
                                           Case{2, testing_support::kSplitTransfers},
                                           Case{3, testing_support::kSplitTransfers}),
                         [](const auto& param_info) {
                           return "WorkItem" + std::to_string(param_info.param.work_item) +
                                  (param_info.param.capabilities == testing_support::kSplitTransfers
                                       ? "Split"
                                       : "Whole");
                         });

// Backup, burn, verify, restore, verify through the real libusb: the camera ends with the
// firmware it came with, byte for byte.
TEST(EmulatedBackupTest, BackupBurnAndRestoreGiveBackTheCamerasOwnFirmware) {
  testing_support::TempDir dir;
  EmulatedWorld world(testing_support::kSplitTransfers);
  const std::vector<uint8_t> own = FactoryBrn(CameraFactoryFirmware());
  world.camera().UpdateConfig([&](CameraConfig& c) {
    c.factory_firmware = own;
    c.resource_image.clear();
  });
  Flasher flasher(world, dir.path());
  FlasherSession& session = flasher.session();
  session.startup().AutoPowerDown = 0;  // the restore needs the camera on the bus
  const std::string folder = (dir.path() / "Backups").string();
  session.procedures().set_backup({true, folder});
  flasher.Run(2);
  ASSERT_EQ(flasher.dialogs().log().back(), "Read Verify Success !!!");
  BackupStore store(folder);
  auto kept = store.List();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ini::ReadWholeFile(store.PathOf(kept[0].file)), std::string(own.begin(), own.end()));

  BackupRecord record;
  ASSERT_EQ(session.procedures().CheckBackup(store.PathOf(kept[0].file), &record), kIspOk);
  session.settings().FwFile = store.PathOf(kept[0].file);
  session.settings().FwFileID = record.file_id;
  session.procedures().set_backup({false, folder});
  flasher.Run(2);
  EXPECT_EQ(flasher.dialogs().log().back(), "Read Verify Success !!!");
  auto burnt = world.camera().Storage(0x10000);
  ASSERT_TRUE(burnt);
  ASSERT_GE(burnt->size(), own.size());
  burnt->resize(own.size());
  EXPECT_EQ(*burnt, own);
}

// A bulk read that delivers nothing for 7 s: the watchdog's box comes once, from the timer, and
// the read still ends well when the camera delivers after all.
TEST(EmulatedWatchdogTest, AHangingBulkReadShowsTheWatchdogBoxOnce) {
  testing_support::TempDir dir;
  EmulatedWorld world(testing_support::kWholeTransfers);
  Flasher flasher(world, dir.path());
  world.camera().UpdateFaults([](CameraFaults& f) {
    f.hanging_reads = 1;
    f.read_hang = std::chrono::milliseconds(7000);
  });
  flasher.Run(3);
  const auto boxes = flasher.dialogs().dialogs.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Corvane ISP");
  EXPECT_NE(boxes[0].text.find("Error 27"), std::string::npos);
  const auto log = flasher.dialogs().log();
  EXPECT_EQ(log.back(), "Read Resource Files Success !!!");
}

// Every named fault of the camera through the real libusb: the verified burn ends with the
// fault's line, the wait for the camera is over, and nothing claims success; a camera back under
// another product id is burnt when [Usb] lists that id.
struct BusFault {
  const char* fault;
  const char* line;
  bool returns = true;  // the camera comes back under an id the flasher looks for
  bool listed = false;  // [Usb] lists the camera's other id
};

class EmulatedFaultTest : public ::testing::TestWithParam<BusFault> {};

TEST_P(EmulatedFaultTest, VerifiedBurnEndsWithTheFaultsLine) {
  const BusFault& c = GetParam();
  testing_support::TempDir dir;
  UsbSettings usb = EmulatedWorld::Settings();
  usb.bulk_timeout_ms = 300;  // libusb's own time-out ends the bulk read that gets no answer
  if (c.listed) usb.more_ids = {{kDefaultVendorId, OtherProductId(kDefaultProductId)}};
  EmulatedWorld world(testing_support::kWholeTransfers, usb);
  ProcedureOptions options;
  options.arrival_wait = std::chrono::seconds(20);
  Flasher flasher(world, dir.path(), options);
  world.camera().UpdateFaults([&](CameraFaults& f) { ASSERT_TRUE(SetCameraFault(c.fault, f)); });
  flasher.Burn(c.returns);
  const Strings log = flasher.dialogs().log();
  const auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(has(c.line)) << testing::PrintToString(log);
  EXPECT_EQ(has("Read Verify Success !!!"), c.listed);
  EXPECT_FALSE(flasher.session().dispatcher().ArrivalRegistered());
  EXPECT_FALSE(flasher.session().WatchingArrivals());
  EXPECT_TRUE(flasher.dialogs().buttons_enabled());
  EXPECT_TRUE(world.bus().UnknownIoctls().empty());
}

constexpr char kNotBack[] =
    "The camera did not come back within 20 s. Check the USB cable and that the camera is in "
    "setup mode, then start again.";
INSTANTIATE_TEST_SUITE_P(
    EmulatedBus, EmulatedFaultTest,
    ::testing::Values(BusFault{"stall", "ISP Write File Fail."},
                      BusFault{"short-reply", "Short reply to request 0x21: 1 of 2 bytes"},
                      BusFault{"silent-bulk", "Read Resource Fail !!!"},
                      BusFault{"no-return", kNotBack, false},
                      BusFault{"slow-return", kNotBack, false},
                      BusFault{"other-id", kNotBack, false},
                      BusFault{"other-id", "Read Verify Success !!!", true, true},
                      BusFault{"flip-byte", "Verify Fail !!!"},
                      BusFault{"truncated-readback", "Convert BRN File Fail !!!"}),
    [](const auto& param_info) {
      std::string name = param_info.param.fault;
      std::replace(name.begin(), name.end(), '-', '_');
      return name + (param_info.param.listed ? "_listed" : "");
    });

}  // namespace
}  // namespace ostrel
