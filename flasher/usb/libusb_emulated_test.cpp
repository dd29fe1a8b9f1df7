// The libusb transport through the real libusb, with simulated cameras behind the emulated
// kernel USB layer: the transport contract, libusb's two ways of splitting bulk transfers, and
// faults as the bus shows them.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>

#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/libusb_transport.h"
#include "flasher/usb/usb_device.h"
#include "testing/emulated_usb_bus.h"
#include "testing/event_counter.h"
#include "testing/recording_dialog_services.h"
#include "testing/transport_contract.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

using testing_support::EmulatedUsbBus;
using testing_support::EventCounter;
using testing_support::SubmittedUrb;

// Short libusb time-outs: a transfer that gets no answer ends quickly in real time.
UsbSettings FastSettings() {
  UsbSettings settings;
  settings.control_timeout_ms = 1000;
  settings.bulk_timeout_ms = 300;
  return settings;
}

// The libusb transport as the contract tests see it: every arrival notice it hands to a
// subscriber is counted once the subscriber's own callback has returned, so that the rig can
// wait for exactly the notices that are due, whatever order libusb calls its callbacks in.
class CountingTransport : public UsbTransport {
 public:
  explicit CountingTransport(UsbTransport& inner) : inner_(inner) {}

  std::optional<std::string> FindCamera() override { return inner_.FindCamera(); }
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& device_path, PipeName pipe) override {
    return inner_.OpenPipe(device_path, pipe);
  }
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> on_arrival) override {
    auto watch = std::make_shared<Watch>();
    {
      std::lock_guard lock(mutex_);
      watch->made_before = made_;
      watches_.push_back(watch);
    }
    auto inner = inner_.WatchArrivals([this, watch, on_arrival = std::move(on_arrival)] {
      on_arrival();
      {
        std::lock_guard lock(mutex_);
        ++watch->seen;
      }
      delivered_.notify_all();
    });
    if (!inner) return nullptr;
    return std::make_unique<Subscription>(*this, std::move(inner), watch);
  }

  // An arrival was made on the bus.
  void NoteArrivalMade() {
    std::lock_guard lock(mutex_);
    ++made_;
  }
  // Waits (bounded) until every live subscriber has been told of each arrival made since it
  // subscribed.
  void WaitForDelivery() {
    std::unique_lock lock(mutex_);
    delivered_.wait_for(lock, std::chrono::seconds(5), [this] {
      return std::all_of(watches_.begin(), watches_.end(),
                         [this](const auto& w) { return w->seen >= made_ - w->made_before; });
    });
  }

 private:
  struct Watch {
    int made_before = 0;
    int seen = 0;
  };
  class Subscription : public ArrivalSubscription {
   public:
    Subscription(CountingTransport& owner, std::unique_ptr<ArrivalSubscription> inner,
                 std::shared_ptr<Watch> watch)
        : owner_(owner), inner_(std::move(inner)), watch_(std::move(watch)) {}
    ~Subscription() override {
      inner_.reset();  // no callback after this
      std::lock_guard lock(owner_.mutex_);
      std::erase(owner_.watches_, watch_);
    }

   private:
    CountingTransport& owner_;
    std::unique_ptr<ArrivalSubscription> inner_;
    std::shared_ptr<Watch> watch_;
  };

  UsbTransport& inner_;
  std::mutex mutex_;
  std::condition_variable delivered_;
  int made_ = 0;
  std::vector<std::shared_ptr<Watch>> watches_;
};

// The bus first, then libusb on it.
class EmulatedRig : public TransportRig {
 public:
  explicit EmulatedRig(uint32_t capabilities)
      : bus_(clock_, capabilities, kDefaultVendorId, kDefaultProductId) {
    bus_.AddCamera();
    libusb_ = std::make_unique<LibusbTransport>(FastSettings(), &clock_);
    transport_ = std::make_unique<CountingTransport>(*libusb_);
  }
  ~EmulatedRig() override {
    transport_.reset();
    libusb_.reset();
  }

  UsbTransport& transport() override { return *transport_; }
  SimulatedCamera& camera() override { return bus_.camera(0); }
  SimulatedCamera& AddCamera() override {
    transport_->NoteArrivalMade();
    return bus_.AddCamera();
  }
  void Plug(SimulatedCamera& camera) override {
    if (bus_.DeviceNumber(camera) == 0) transport_->NoteArrivalMade();
    bus_.Plug(camera);
  }
  void Unplug(SimulatedCamera& camera) override { bus_.Unplug(camera); }
  void SettleArrivals() override {
    libusb_->FindCamera();  // libusb takes in the events the bus has sent so far
    transport_->WaitForDelivery();
  }
  EmulatedUsbBus& bus() { return bus_; }

 private:
  testing_support::VirtualTimerClock clock_;
  EmulatedUsbBus bus_;
  std::unique_ptr<LibusbTransport> libusb_;
  std::unique_ptr<CountingTransport> transport_;
};

INSTANTIATE_TEST_SUITE_P(
    EmulatedBus, TransportContractTest,
    ::testing::Values(
        RigMaker{"WholeTransfers",
                 [] { return std::make_unique<EmulatedRig>(testing_support::kWholeTransfers); }},
        RigMaker{"SplitTransfers",
                 [] { return std::make_unique<EmulatedRig>(testing_support::kSplitTransfers); }}),
    [](const auto& param_info) { return param_info.param.name; });

// A libusb transport on a bus with one camera, and the ISP context the protocol runs in.
class EmulatedBusTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  EmulatedBusTest()
      : bus_(clock_, GetParam(), kDefaultVendorId, kDefaultProductId),
        camera_(bus_.AddCamera()),
        transport_(std::make_unique<LibusbTransport>(FastSettings(), &clock_)),
        watchdog_(clock_, nullptr),
        ctx_{*transport_, clock_, dialogs_, watchdog_, nullptr, &sizes_} {}
  ~EmulatedBusTest() override { transport_.reset(); }
  bool Split() const { return GetParam() == testing_support::kSplitTransfers; }
  std::vector<SubmittedUrb> BulkUrbs(uint8_t endpoint) const {
    std::vector<SubmittedUrb> urbs;
    for (const SubmittedUrb& u : bus_.Urbs()) {
      if (u.type == USBDEVFS_URB_TYPE_BULK && u.endpoint == endpoint) urbs.push_back(u);
    }
    return urbs;
  }
  static std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
  }

  testing_support::VirtualTimerClock clock_;
  EmulatedUsbBus bus_;
  SimulatedCamera& camera_;
  std::unique_ptr<LibusbTransport> transport_;
  testing_support::RecordingDialogServices dialogs_;
  ReadWatchdog watchdog_;
  TransferSizes sizes_ = kChipSizes;
  IspContext ctx_;
};

// With scatter-gather a chunk is one URB; without it libusb cuts it into 16 KiB URBs chained by
// bulk continuation, and only the last may come back short. Either way the bytes arrive whole.
TEST_P(EmulatedBusTest, BulkChunksReachTheCameraWholeInEitherSplittingMode) {
  const std::vector<uint8_t> data = Pattern(70000);
  ASSERT_EQ(DownloadToDevice(ctx_, data, 0x00300000, static_cast<uint32_t>(data.size())), kIspOk);
  EXPECT_EQ(camera_.Memory(0x00300000), data);
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(UploadFromDevice(ctx_, static_cast<uint32_t>(back.size()), 0x00300000, back), kIspOk);
  EXPECT_EQ(back, data);

  std::vector<uint32_t> out_lengths, in_lengths;
  for (const SubmittedUrb& u : BulkUrbs(testing_support::kEmulatedBulkOut)) {
    out_lengths.push_back(u.length);
  }
  const auto in_urbs = BulkUrbs(testing_support::kEmulatedBulkIn);
  for (const SubmittedUrb& u : in_urbs) in_lengths.push_back(u.length);
  if (Split()) {
    const std::vector<uint32_t> chunks = {16384, 16384, 16384, 16384, 4464};
    EXPECT_EQ(out_lengths, chunks);
    EXPECT_EQ(in_lengths, chunks);
    // Within a chunk every URB after the first continues it; an IN URB before the last must
    // not come back short.
    EXPECT_EQ(in_urbs[0].flags & USBDEVFS_URB_BULK_CONTINUATION, 0u);
    EXPECT_NE(in_urbs[1].flags & USBDEVFS_URB_BULK_CONTINUATION, 0u);
    EXPECT_NE(in_urbs[0].flags & USBDEVFS_URB_SHORT_NOT_OK, 0u);
    EXPECT_EQ(in_urbs[4].flags & USBDEVFS_URB_BULK_CONTINUATION, 0u);  // a chunk of its own
  } else {
    EXPECT_EQ(out_lengths, (std::vector<uint32_t>{65536, 4464}));
    EXPECT_EQ(in_lengths, (std::vector<uint32_t>{65536, 4464}));
  }
  // The setups went out as vendor requests to the device, host to camera.
  for (const SubmittedUrb& u : bus_.Urbs()) {
    if (u.type == USBDEVFS_URB_TYPE_CONTROL) {
      EXPECT_EQ(u.request_type, 0x40);
    }
  }
  EXPECT_TRUE(bus_.UnknownIoctls().empty()) << bus_.UnknownIoctls().front();
}

TEST_P(EmulatedBusTest, FaultsOnTheBusGiveTheirResultCodes) {
  std::array<uint8_t, kIspStateLength> state{};
  // A stalled control request.
  camera_.UpdateFaults([](CameraFaults& f) { f.failing_requests = {kReqGetIspState}; });
  EXPECT_EQ(IspRead(ctx_, kReqGetIspState, 0, 0, state, 1), kIspControlFailed);
  EXPECT_EQ(ControlRead(*transport_, kReqGetIspState, 0, 0, state), kIspControlFailed);
  camera_.UpdateFaults([](CameraFaults& f) { f = {}; });
  EXPECT_EQ(IspRead(ctx_, kReqGetIspState, 0, 0, state, 1), kIspOk);

  // A short bulk read: in split mode the short URB ends the chunk and the kernel refuses the
  // URBs that would have continued it, so nothing more is taken from the camera.
  const std::vector<uint8_t> data = Pattern(40000);
  ASSERT_EQ(DownloadToDevice(ctx_, data, 0x1000, static_cast<uint32_t>(data.size())), kIspOk);
  camera_.UpdateFaults([](CameraFaults& f) { f.short_read = 100; });
  camera_.ClearRequests();
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(UploadFromDevice(ctx_, static_cast<uint32_t>(back.size()), 0x1000, back),
            kIspShortTransfer);
  int bulk_in = 0;
  for (const auto& r : camera_.Requests()) bulk_in += r.kind == CameraRequest::Kind::kBulkIn;
  EXPECT_EQ(bulk_in, 1);
  EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, data.begin()));
  camera_.UpdateFaults([](CameraFaults& f) { f = {}; });

  // The camera absent.
  bus_.Unplug(camera_);
  EXPECT_EQ(IspRead(ctx_, kReqGetIspState, 0, 0, state, 1), kIspControlFailed);
  EXPECT_EQ(ControlRequest(*transport_, kReqStartBurn, 0, 0), kIspNoCamera);
  EXPECT_EQ(BulkWrite(ctx_, 16, 16, data), kIspNoCamera);
}

// A bulk read the camera leaves unanswered ends with libusb's own time-out (real time, short
// here), and the discarded URB does not block the endpoint for the next read.
TEST_P(EmulatedBusTest, AnUnansweredBulkReadTimesOutAndThePipeStaysUsable) {
  const std::vector<uint8_t> data = Pattern(20000);
  ASSERT_EQ(DownloadToDevice(ctx_, data, 0x2000, static_cast<uint32_t>(data.size())), kIspOk);
  std::optional<std::string> path = transport_->FindCamera();
  ASSERT_TRUE(path);
  auto pipe = transport_->OpenPipe(*path, PipeName::kPipe00);
  ASSERT_NE(pipe, nullptr);
  std::vector<uint8_t> buffer(40000);
  const auto start = std::chrono::steady_clock::now();
  TransferResult silent = pipe->Read(buffer);  // nothing set up to read: no answer
  EXPECT_EQ(silent.status, TransferStatus::kTimeout);
  EXPECT_EQ(silent.moved, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));

  auto setup = UploadSetupData(0x2000, static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(pipe->Control(TransferDirection::kHostToCamera, kReqTransferSetup, 0,
                            kUploadSetupIndex, setup)
                  .ok());
  buffer.resize(data.size());
  TransferResult read = pipe->Read(buffer);
  EXPECT_TRUE(read.ok());
  EXPECT_EQ(buffer, data);
}

// Gone between two operations, the camera comes back under a new device number and the next
// operation finds it there without being told.
TEST_P(EmulatedBusTest, ACameraBackUnderANewDeviceNumberIsFoundByTheNextOperation) {
  const int before = bus_.DeviceNumber(camera_);
  ASSERT_GT(before, 0);
  EXPECT_EQ(ControlRequest(*transport_, kReqPrepareRead, 0, 0), kIspOk);
  bus_.Unplug(camera_);
  EXPECT_EQ(bus_.DeviceNumber(camera_), 0);
  EXPECT_EQ(ControlRequest(*transport_, kReqPrepareRead, 0, 0), kIspNoCamera);
  bus_.Plug(camera_);
  EXPECT_GT(bus_.DeviceNumber(camera_), before);
  EXPECT_EQ(ControlRequest(*transport_, kReqPrepareRead, 0, 0), kIspOk);
  int prepared = 0;
  for (const auto& r : camera_.ControlRequests()) prepared += r.request == kReqPrepareRead;
  EXPECT_EQ(prepared, 2);
}

// A stalled bulk endpoint stays halted on a real device until the host clears it: the transport
// clears it before it reports the failure, so the next operation works without a replug.
TEST_P(EmulatedBusTest, AStalledBulkEndpointIsClearedForTheNextOperation) {
  const std::vector<uint8_t> data = Pattern(5000);
  camera_.UpdateFaults([](CameraFaults& f) { f.bulk_write_fails = true; });
  EXPECT_EQ(DownloadToDevice(ctx_, data, 0x3000, 5000), kIspBulkWriteFailed);
  EXPECT_EQ(bus_.ClearedHalts(), (std::vector<uint8_t>{testing_support::kEmulatedBulkOut}));
  camera_.UpdateFaults([](CameraFaults& f) { f = {}; });
  ASSERT_EQ(DownloadToDevice(ctx_, data, 0x3000, 5000), kIspOk);
  EXPECT_EQ(camera_.Memory(0x3000), data);
}

// The operator's hint for a camera held by another program comes with every try, not once.
TEST_P(EmulatedBusTest, TheHintForACameraHeldElsewhereComesEveryTime) {
  LibusbTransport other(FastSettings(), &clock_);
  auto held = other.OpenPipe(*other.FindCamera(), PipeName::kPipe00);
  ASSERT_NE(held, nullptr);
  std::vector<std::string> problems;
  transport_->SetProblemSink([&](const std::string& p) { problems.push_back(p); });
  std::array<uint8_t, kIspStateLength> state{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(ControlRead(*transport_, kReqGetIspState, 0, 0, state), kIspNoCamera);
  }
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[1].find("04fc:0960 is connected but claimed by another driver"),
            std::string::npos)
      << problems[1];
  held.reset();
  EXPECT_EQ(ControlRead(*transport_, kReqGetIspState, 0, 0, state), kIspOk);
  EXPECT_EQ(problems.size(), 2u);
}

// Just after its return a camera may not answer yet: the first question waits the settle time
// and is asked again; without an arrival nothing is retried.
TEST_P(EmulatedBusTest, TheFirstQuestionAfterAnArrivalSettlesAndIsRetried) {
  EventCounter arrivals;
  auto watch = transport_->WatchArrivals([&] { arrivals.Increment(); });
  bus_.Unplug(camera_);
  bus_.Plug(camera_);
  ASSERT_TRUE(arrivals.WaitFor(1));
  camera_.UpdateFaults([](CameraFaults& f) { f.not_ready_requests = 3; });
  camera_.ClearRequests();
  const auto before = clock_.Now();
  std::array<uint8_t, kFwVersionLength> version{};
  EXPECT_EQ(IspRead(ctx_, kReqGetVersion, 1, 0, version), kIspOk);
  EXPECT_EQ(camera_.ControlRequests().size(), 4u);
  EXPECT_GE(clock_.Now() - before, std::chrono::milliseconds(FastSettings().settle_ms * 3));

  camera_.UpdateFaults([](CameraFaults& f) { f.not_ready_requests = 1; });
  EXPECT_EQ(IspRead(ctx_, kReqGetVersion, 1, 0, version), kIspControlFailed);
  // A command is never sent twice, even right after an arrival.
  bus_.Unplug(camera_);
  bus_.Plug(camera_);
  ASSERT_TRUE(arrivals.WaitFor(2));
  camera_.UpdateFaults([](CameraFaults& f) { f.not_ready_requests = 1; });
  camera_.ClearRequests();
  EXPECT_EQ(IspCommand(ctx_, kReqPrepareRead, 0, 0), kIspControlFailed);
  EXPECT_EQ(camera_.ControlRequests().size(), 1u);
}

// Without hot-plug events the transport polls, and a camera that went and came back before the
// wait began (faster than one poll) is still an arrival: it is back under a new address.
TEST_P(EmulatedBusTest, PollingSeesACameraThatRestartedBeforeTheWaitBegan) {
  UsbSettings settings = FastSettings();
  settings.hotplug = false;
  settings.arrival_poll_ms = 10;
  LibusbTransport polling(settings, &clock_);
  EventCounter polls;
  polling.SetPollObserver([&] { polls.Increment(); });
  ASSERT_EQ(ControlRequest(polling, kReqPrepareRead, 0, 0), kIspOk);
  bus_.Unplug(camera_);
  bus_.Plug(camera_);
  EventCounter arrivals;
  auto watch = polling.WatchArrivals([&] { arrivals.Increment(); });
  EXPECT_TRUE(arrivals.WaitFor(1));
  // Three more looks at the bus with the camera still there.
  ASSERT_TRUE(polls.WaitFor(polls.count() + 3));
  EXPECT_EQ(arrivals.count(), 1) << "a camera that stays is no new arrival";
}

// A camera that answers under another product id once it runs its core: found and announced
// only when [Usb] lists that id too.
TEST_P(EmulatedBusTest, ACameraBackUnderAnotherIdCountsOnlyWhenItsIdIsListed) {
  for (bool listed : {false, true}) {
    SCOPED_TRACE(listed);
    UsbSettings settings = FastSettings();
    if (listed) settings.more_ids = {{kDefaultVendorId, OtherProductId(kDefaultProductId)}};
    CameraConfig config;
    config.isp_state = 1;
    SimulatedCamera& cam = bus_.AddCamera(config);
    cam.UpdateFaults([](CameraFaults& f) { SetCameraFault("other-id", f); });
    LibusbTransport transport(settings, &clock_);
    IspContext ctx{transport, clock_, dialogs_, watchdog_};
    EventCounter arrivals;
    auto watch = transport.WatchArrivals([&] { arrivals.Increment(); });
    const std::vector<uint8_t> core(8192, 0x22), block(256, 0);
    ASSERT_EQ(DownloadToDevice(ctx, core, config.core_address, 8192), kIspOk);
    ASSERT_EQ(IspWrite(ctx, kReqTransferSetup, kFirmwareSetupIndex, 0,
                       FirmwareSetupData(config.dram_address, 0x10000, 0x40, 1)),
              kIspOk);
    ASSERT_EQ(BulkWrite(ctx, 256, 256, block), kIspOk);
    clock_.AdvanceAndRun(std::chrono::seconds(5));
    bus_.Service();
    EXPECT_EQ(bus_.DeviceNumber(cam) > 0, true);
    if (listed) {
      EXPECT_TRUE(arrivals.WaitFor(1));
      ASSERT_TRUE(transport.FindCamera().has_value());
      std::array<uint8_t, kIspStateLength> state{};
      ASSERT_EQ(IspRead(ctx, kReqGetIspState, 0, 0, state, 1), kIspOk);
      EXPECT_EQ(state[0], 3);
    } else {
      // Hot-plug events come in order: once the test's own camera, replugged behind it, is
      // announced, the camera back under the unlisted id has been passed over.
      bus_.Unplug(camera_);
      bus_.Plug(camera_);
      ASSERT_TRUE(arrivals.WaitFor(1));
      EXPECT_EQ(arrivals.count(), 1);
      // The first camera of the bus (the test's own) is the one found, not the one back.
      camera_.ClearRequests();
      std::array<uint8_t, kIspStateLength> state{};
      ASSERT_EQ(IspRead(ctx, kReqGetIspState, 0, 0, state, 1), kIspOk);
      EXPECT_EQ(camera_.ControlRequests().size(), 1u);
    }
    bus_.Unplug(cam);
  }
}

INSTANTIATE_TEST_SUITE_P(EmulatedBus, EmulatedBusTest,
                         ::testing::Values(testing_support::kWholeTransfers,
                                           testing_support::kSplitTransfers),
                         [](const auto& param_info) {
                           return param_info.param == testing_support::kSplitTransfers
                                      ? std::string("SplitTransfers")
                                      : std::string("WholeTransfers");
                         });

}  // namespace
}  // namespace ostrel
