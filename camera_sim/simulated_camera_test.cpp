#include "camera_sim/simulated_camera.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/isp_fixture.h"

namespace ostrel {
namespace {

using ms = std::chrono::milliseconds;

class SimulatedCameraTest : public ::testing::Test, public testing_support::IspFixture {
 protected:
  // The first stage of a burn: firmware setup and its blocks.
  int SendFirmware(const std::vector<uint8_t>& image, uint32_t rom = 0x40000) {
    const uint32_t blocks = static_cast<uint32_t>(image.size() / 256);
    if (int r = IspWrite(ctx, kReqTransferSetup, kFirmwareSetupIndex, 0,
                         FirmwareSetupData(0x1000, rom, 0x10, blocks))) {
      return r;
    }
    return BulkWrite(ctx, static_cast<uint32_t>(image.size()), 64 * 1024, image);
  }
  std::vector<uint8_t> ReadBack(uint16_t kind, uint32_t* reported = nullptr) {
    EXPECT_EQ(IspCommand(ctx, kReqPrepareRead, kind, 0), kIspOk);
    EXPECT_EQ(WaitIspDone(ctx, kReadPollMs, 30), kIspOk);
    std::array<uint8_t, kReadInfoLength> reply{};
    EXPECT_EQ(IspRead(ctx, kReqGetReadInfo, kReadInfoIndex, 0, reply), kIspOk);
    ReadInfo info = ParseReadInfo(reply);
    if (reported) *reported = info.length;
    if (info.length == 0 || info.length > kMaxReadLength) return {};
    std::vector<uint8_t> data(info.length);
    EXPECT_EQ(UploadFromDevice(ctx, info.length, info.address, data), kIspOk);
    return data;
  }
  static std::vector<uint8_t> Image(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i ^ seed);
    return bytes;
  }
};

TEST_F(SimulatedCameraTest, ReportsIspStateAndCoreAddressAsConfigured) {
  for (uint8_t state : {0, 1, 2, 3, 200}) {
    testing_support::IspFixture f;
    SimulatorTransport t(f.clock);
    CameraConfig config;
    config.isp_state = state;
    config.core_address = 0x00ABCDEF;
    t.AddCamera(config);
    IspContext c{t, f.clock, f.dialogs, f.watchdog};
    std::array<uint8_t, kIspStateLength> reply{};
    ASSERT_EQ(IspRead(c, kReqGetIspState, 0, 0, reply), kIspOk);
    IspStateReply parsed = ParseIspState(reply);
    EXPECT_EQ(parsed.state, state);
    EXPECT_EQ(parsed.core_address, state == 1 || state == 2 ? 0x00ABCDEFu : 0u);
  }
}

TEST_F(SimulatedCameraTest, RestartsIntoItsCoreAfterTheFirmwareAndAnnouncesItsReturn) {
  int notices = 0;
  auto subscription = transport.WatchArrivals([&] { ++notices; });
  const std::vector<uint8_t> image = Image(1024, 0x5A);
  ASSERT_EQ(SendFirmware(image), kIspOk);
  EXPECT_EQ(camera.Memory(0x1000), image);
  EXPECT_FALSE(transport.FindCamera().has_value()) << "off the bus while restarting";

  clock.AdvanceAndRun(ms(2999));
  transport.Service();
  EXPECT_EQ(notices, 0);
  clock.AdvanceAndRun(ms(1));
  transport.Service();
  transport.Service();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(camera.isp_state(), 3);

  std::array<uint8_t, 8> isp{};
  ASSERT_EQ(GetFwVersion(ctx, isp), kIspOk);
  EXPECT_EQ(isp, (std::array<uint8_t, 8>{3, 2, 1, 0, 0, 0, 0, 0})) << "the core's version";

  // With the core running, a further firmware setup does not restart the camera.
  ASSERT_EQ(SendFirmware(image), kIspOk);
  EXPECT_TRUE(transport.FindCamera().has_value());
}

TEST_F(SimulatedCameraTest, BurnsTheImageAndRaisesTheDoneFlagWhenFinished) {
  const std::vector<uint8_t> image = Image(2048, 0x33);
  ASSERT_EQ(SendFirmware(image, 0x80000), kIspOk);
  clock.AdvanceAndRun(ms(3000));
  ASSERT_EQ(IspWrite(ctx, kReqSetRomAddress, 0, 0, RomAddressData(0x80000)), kIspOk);
  ASSERT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspOk);
  std::array<uint8_t, 1> busy{};
  ASSERT_EQ(IspRead(ctx, kReqGetStatus, kStatusBusyIndex, 0, busy), kIspOk);
  EXPECT_EQ(busy[0] & 1, 1) << "busy while burning";
  EXPECT_EQ(WaitIspDone(ctx, kBurnPollMs, 30), kIspOk);
  EXPECT_EQ(camera.Storage(0x80000), image);
  ASSERT_EQ(IspRead(ctx, kReqGetStatus, kStatusBusyIndex, 0, busy), kIspOk);
  EXPECT_EQ(busy[0], 0);
}

TEST_F(SimulatedCameraTest, ReadBackGivesTheBurntImageThroughTheConverter) {
  const std::vector<uint8_t> image = Image(4096, 0x77);
  SimulatorTransport t(clock);
  CameraConfig config;
  config.isp_state = 5;  // already running the core
  SimulatedCamera& running = t.AddCamera(config);
  IspContext c{t, clock, dialogs, watchdog};
  ASSERT_EQ(DownloadToDevice(c, image, 0x1000, 4096), kIspOk);
  ASSERT_EQ(IspCommand(c, kReqStartBurn, 0, 0), kIspOk);
  ASSERT_EQ(WaitIspDone(c, kBurnPollMs, 30), kIspOk);

  auto read_back = [&](uint16_t kind) {
    EXPECT_EQ(IspCommand(c, kReqPrepareRead, kind, 0), kIspOk);
    EXPECT_EQ(WaitIspDone(c, kReadPollMs, 30), kIspOk);
    std::array<uint8_t, kReadInfoLength> reply{};
    EXPECT_EQ(IspRead(c, kReqGetReadInfo, kReadInfoIndex, 0, reply), kIspOk);
    ReadInfo info = ParseReadInfo(reply);
    std::vector<uint8_t> data(info.length);
    if (info.length) {
      EXPECT_EQ(UploadFromDevice(c, info.length, info.address, data), kIspOk);
    }
    return data;
  };
  EXPECT_EQ(read_back(kPrepareFirmwareImage), image) << "as burnt without a converter";

  running.SetBurntImageConverter([](const std::vector<uint8_t>& burnt) {
    return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>(burnt.begin() + 96, burnt.end()));
  });
  EXPECT_EQ(read_back(kPrepareFirmwareImage), std::vector<uint8_t>(image.begin() + 96, image.end()));
  running.SetBurntImageConverter([](const std::vector<uint8_t>&) { return std::nullopt; });
  EXPECT_EQ(read_back(kPrepareFirmwareImage), image) << "a refused conversion gives the bytes";

  running.UpdateConfig([](CameraConfig& x) { x.resource_image = {9, 8, 7}; });
  EXPECT_EQ(read_back(kPrepareResourceImage), (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(SimulatedCameraTest, ReportedReadLengthFaultIsWhatTheCameraSays) {
  camera.UpdateFaults([](CameraFaults& f) { f.reported_read_length = 0xFFFFFFF0u; });
  uint32_t reported = 0;
  EXPECT_TRUE(ReadBack(kPrepareFirmwareImage, &reported).empty());
  EXPECT_EQ(reported, 0xFFFFFFF0u);
}

TEST_F(SimulatedCameraTest, TakesTheSingleFileImageInBlocksOf128) {
  const std::vector<uint8_t> image = Image(128 * 5, 0x11);
  ASSERT_EQ(IspCommand(ctx, kReqWriteSetup, 0, 5), kIspOk);
  ASSERT_EQ(BulkWrite(ctx, 640, 4096, image), kIspOk);
  EXPECT_EQ(camera.single_file_image(), image);
}

TEST_F(SimulatedCameraTest, RefusesWhatItWasNotAskedOrCannotHold) {
  const std::vector<uint8_t> data = Image(64, 1);
  EXPECT_EQ(BulkWrite(ctx, 64, 4096, data), kIspBulkWriteFailed) << "no transfer announced";
  EXPECT_EQ(IspWrite(ctx, kReqTransferSetup, kDownloadSetupIndex, 0,
                     DownloadSetupData(0, 0xFFFFFFFFu)),
            kIspControlFailed)
      << "more than its memory";
  EXPECT_EQ(IspWrite(ctx, kReqTransferSetup, 0x1234, 0, DownloadSetupData(0, 1)),
            kIspControlFailed);
  EXPECT_EQ(IspCommand(ctx, 0x99, 0, 0), kIspControlFailed) << "unknown request";
  std::array<uint8_t, 8> out{};
  EXPECT_EQ(IspRead(ctx, kReqGetVersion, 3, 0, out), kIspControlFailed);
  std::vector<uint8_t> back(64);
  // Nothing announced for reading: the camera does not answer and the host's time-out ends it.
  auto pipe = transport.OpenPipe(*transport.FindCamera(), PipeName::kPipe00);
  EXPECT_EQ(pipe->Read(back).status, TransferStatus::kTimeout);
}

TEST_F(SimulatedCameraTest, FaultSwitchesShowOnTheWire) {
  std::array<uint8_t, 1> busy{};
  camera.UpdateFaults([](CameraFaults& f) { f.busy = true; });
  ASSERT_EQ(IspRead(ctx, kReqGetStatus, kStatusBusyIndex, 0, busy), kIspOk);
  EXPECT_EQ(busy[0], 1);
  camera.UpdateFaults([](CameraFaults& f) {
    f = {};
    f.never_done = true;
  });
  ASSERT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspOk);
  EXPECT_EQ(WaitIspDone(ctx, kBurnPollMs, 100), kIspDoneTimeout);
}

TEST_F(SimulatedCameraTest, PowerDownTakesItOffTheBusForGood) {
  ASSERT_EQ(IspCommand(ctx, kReqPowerDown, 0, 0), kIspOk);
  EXPECT_TRUE(camera.powered_down());
  clock.AdvanceAndRun(ms(60000));
  transport.Service();
  EXPECT_FALSE(transport.FindCamera().has_value());
}

TEST_F(SimulatedCameraTest, LogsEveryRequestWithItsTime) {
  ASSERT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspOk);
  clock.AdvanceAndRun(ms(1500));
  uint8_t flag;
  ASSERT_EQ(GetStorageFlag(ctx, flag), kIspOk);
  auto log = camera.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at, ms(0));
  EXPECT_EQ(log[1].at, ms(1500));
  EXPECT_EQ(ToString(log[1]), "control-in req=0x21 index=0x0004 value=0x0000 length=2 data=[]");
}

// The window runs steps on a worker thread while it asks the simulator for its state.
TEST_F(SimulatedCameraTest, ServesTwoThreadsAtOnce) {
  std::thread worker([&] {
    std::array<uint8_t, 8> v{};
    for (int i = 0; i < 300; ++i) ASSERT_EQ(GetFwVersion(ctx, v), kIspOk);
  });
  size_t seen = 0;
  for (int i = 0; i < 300; ++i) {
    seen = camera.Requests().size();
    transport.Service();
  }
  worker.join();
  EXPECT_LE(seen, 300u);
  EXPECT_EQ(camera.Requests().size(), 300u);
}

}  // namespace
}  // namespace ostrel
