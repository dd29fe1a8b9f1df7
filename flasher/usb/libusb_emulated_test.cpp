// The libusb transport through the real libusb, with simulated cameras behind the emulated
// kernel USB layer: the transport contract, libusb's two ways of splitting bulk transfers, and
// faults as the bus shows them.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "flasher/usb/isp_protocol.h"
#include "flasher/usb/libusb_transport.h"
#include "flasher/usb/transport_contract.h"
#include "flasher/usb/usb_device.h"
#include "testing/emulated_usb_bus.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

using testing_support::EmulatedUsbBus;
using testing_support::SubmittedUrb;

// Short libusb time-outs: a transfer that gets no answer ends quickly in real time.
UsbSettings FastSettings() {
  UsbSettings settings;
  settings.control_timeout_ms = 1000;
  settings.bulk_timeout_ms = 300;
  return settings;
}

// The bus first, then libusb on it; a watch of its own tells when arrivals have come through.
class EmulatedRig : public TransportRig {
 public:
  explicit EmulatedRig(uint32_t capabilities)
      : bus_(clock_, capabilities, kDefaultVendorId, kDefaultProductId) {
    bus_.AddCamera();
    transport_ = std::make_unique<LibusbTransport>(FastSettings(), &clock_);
    watch_ = transport_->WatchArrivals([this] { ++arrivals_seen_; });
  }
  ~EmulatedRig() override {
    watch_.reset();
    transport_.reset();
  }

  UsbTransport& transport() override { return *transport_; }
  SimulatedCamera& camera() override { return bus_.camera(0); }
  SimulatedCamera& AddCamera() override {
    ++arrivals_made_;
    return bus_.AddCamera();
  }
  void Plug(SimulatedCamera& camera) override {
    if (bus_.DeviceNumber(camera) == 0) ++arrivals_made_;
    bus_.Plug(camera);
  }
  void Unplug(SimulatedCamera& camera) override { bus_.Unplug(camera); }
  void SettleArrivals() override {
    transport_->FindCamera();  // libusb takes in the events the bus has sent so far
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (arrivals_seen_ < arrivals_made_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The other watches get the same event in the same pass of libusb's event handling.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EmulatedUsbBus& bus() { return bus_; }

 private:
  testing_support::VirtualTimerClock clock_;
  EmulatedUsbBus bus_;
  std::unique_ptr<LibusbTransport> transport_;
  std::unique_ptr<ArrivalSubscription> watch_;
  std::atomic<int> arrivals_seen_{0};
  int arrivals_made_ = 0;
};

INSTANTIATE_TEST_SUITE_P(
    EmulatedBus, TransportContractTest,
    ::testing::Values(
        RigMaker{"WholeTransfers",
                 [] { return std::make_unique<EmulatedRig>(testing_support::kWholeTransfers); }},
        RigMaker{"SplitTransfers",
                 [] { return std::make_unique<EmulatedRig>(testing_support::kSplitTransfers); }}),
    [](const auto& info) { return info.param.name; });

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
  EXPECT_EQ(IspRead(ctx_, kReqGetIspState, 0, 0, state), kIspControlFailed);
  EXPECT_EQ(ControlRead(*transport_, kReqGetIspState, 0, 0, state), kIspControlFailed);
  camera_.UpdateFaults([](CameraFaults& f) { f = {}; });
  EXPECT_EQ(IspRead(ctx_, kReqGetIspState, 0, 0, state), kIspOk);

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
  EXPECT_EQ(IspRead(ctx_, kReqGetIspState, 0, 0, state), kIspControlFailed);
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

// Waits (real time, bounded) until `count` reaches `want`.
bool WaitFor(const std::atomic<int>& count, int want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (count < want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return count >= want;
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
  std::atomic<int> arrivals{0};
  auto watch = transport_->WatchArrivals([&] { ++arrivals; });
  bus_.Unplug(camera_);
  bus_.Plug(camera_);
  ASSERT_TRUE(WaitFor(arrivals, 1));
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
  ASSERT_TRUE(WaitFor(arrivals, 2));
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
  ASSERT_EQ(ControlRequest(polling, kReqPrepareRead, 0, 0), kIspOk);
  bus_.Unplug(camera_);
  bus_.Plug(camera_);
  std::atomic<int> arrivals{0};
  auto watch = polling.WatchArrivals([&] { ++arrivals; });
  EXPECT_TRUE(WaitFor(arrivals, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(arrivals, 1) << "a camera that stays is no new arrival";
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
    std::atomic<int> arrivals{0};
    auto watch = transport.WatchArrivals([&] { ++arrivals; });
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
      EXPECT_TRUE(WaitFor(arrivals, 1));
      ASSERT_TRUE(transport.FindCamera().has_value());
      std::array<uint8_t, kIspStateLength> state{};
      ASSERT_EQ(IspRead(ctx, kReqGetIspState, 0, 0, state), kIspOk);
      EXPECT_EQ(state[0], 3);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(arrivals, 0);
      // The first camera of the bus (the test's own) is the one found, not the one back.
      camera_.ClearRequests();
      std::array<uint8_t, kIspStateLength> state{};
      ASSERT_EQ(IspRead(ctx, kReqGetIspState, 0, 0, state), kIspOk);
      EXPECT_EQ(camera_.ControlRequests().size(), 1u);
    }
    bus_.Unplug(cam);
  }
}

INSTANTIATE_TEST_SUITE_P(EmulatedBus, EmulatedBusTest,
                         ::testing::Values(testing_support::kWholeTransfers,
                                           testing_support::kSplitTransfers),
                         [](const auto& info) {
                           return info.param == testing_support::kSplitTransfers
                                      ? std::string("SplitTransfers")
                                      : std::string("WholeTransfers");
                         });

}  // namespace
}  // namespace ostrel
