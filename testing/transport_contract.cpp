/*
 * Holds the parameterized tests that every transport rig must pass: finding the camera and opening
 * its two pipes, control transfers both ways, a stalled request, a bulk round trip through camera
 * memory, the choice among several cameras, replugging, arrival notices and a camera leaving
 * mid-transfer. Each test gets a fresh rig from TransportContractTest::SetUp, drives it only
 * through UsbTransport and the pipes it opens, and then checks what the SimulatedCamera recorded.
 */
#include "testing/transport_contract.h"

#include <atomic>
#include <numeric>
#include <vector>

#include "flasher/usb/isp_protocol.h"

namespace ostrel {
namespace {

using Kind = CameraRequest::Kind;

// Null when no camera is found; otherwise whatever OpenPipe gives for the found path.
std::unique_ptr<CameraPipe> Open(UsbTransport& transport, PipeName pipe) {
  std::optional<std::string> path = transport.FindCamera();
  if (!path) return nullptr;
  return transport.OpenPipe(*path, pipe);
}

TransferResult Send(CameraPipe& pipe, uint8_t request, uint16_t index, std::vector<uint8_t> data) {
  return pipe.Control(TransferDirection::kHostToCamera, request, 0, index, data);
}

// Byte i is (7i+3) mod 256: 0 gives 3, 1 gives 10, 37 gives 6.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST_P(TransportContractTest, FindsThePresentCameraAndOpensBothPipes) {
  std::optional<std::string> path = rig_->transport().FindCamera();
  ASSERT_TRUE(path.has_value());
  EXPECT_NE(rig_->transport().OpenPipe(*path, PipeName::kPipe00), nullptr);
  EXPECT_NE(rig_->transport().OpenPipe(*path, PipeName::kPipe01), nullptr);
  // A path that was never found opens nothing.
  EXPECT_EQ(rig_->transport().OpenPipe(*path + "x", PipeName::kPipe00), nullptr);
}

TEST_P(TransportContractTest, WithoutCameraNothingIsFoundOrOpened) {
  rig_->Unplug(rig_->camera());
  EXPECT_FALSE(rig_->transport().FindCamera().has_value());
  EXPECT_EQ(Open(rig_->transport(), PipeName::kPipe00), nullptr);
  EXPECT_TRUE(rig_->camera().Requests().empty());
}

TEST_P(TransportContractTest, ControlTransfersCarryCodeValueIndexAndDataBothWays) {
  auto pipe = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(pipe, nullptr);

  // The bytes are little-endian: 0x78,0x56,0x34,0x12 must set the ROM address 0x12345678 checked
  // at the end.
  TransferResult sent = Send(*pipe, kReqSetRomAddress, 0, {0x78, 0x56, 0x34, 0x12});
  EXPECT_TRUE(sent.ok());
  EXPECT_TRUE(Send(*pipe, kReqPrepareRead, kPrepareResourceImage, {}).ok());
  EXPECT_TRUE(pipe->Control(TransferDirection::kHostToCamera, kReqWriteSetup, 0xBEEF, 0, {}).ok());
  // 0xEE fills the buffer so that bytes the camera did not write stay recognizable.
  std::vector<uint8_t> reply(8, 0xEE);
  TransferResult got = pipe->Control(TransferDirection::kCameraToHost, kReqGetVersion, 0, 2, reply);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.moved, 6u);  // the customer version is 6 bytes; the rest stays as it was
  EXPECT_EQ(reply, (std::vector<uint8_t>{5, 5, 2, 0, 0, 0, 0xEE, 0xEE}));

  // Fields are kind, code, index, value, length, data: the WriteSetup call with value 0xBEEF and
  // index 0 is recorded as 0 then 0xBEEF. For the in transfer, the length is the buffer's 8 bytes,
  // not the 6 moved, and no data is recorded.
  std::vector<CameraRequest> expected = {
      {Kind::kControlOut, kReqSetRomAddress, 0, 0, 4, {0x78, 0x56, 0x34, 0x12}},
      {Kind::kControlOut, kReqPrepareRead, 1, 0, 0, {}},
      {Kind::kControlOut, kReqWriteSetup, 0, 0xBEEF, 0, {}},
      {Kind::kControlIn, kReqGetVersion, 2, 0, 8, {}},
  };
  EXPECT_EQ(rig_->camera().ControlRequests(), expected);
  EXPECT_EQ(rig_->camera().rom_address(), 0x12345678u);
}

TEST_P(TransportContractTest, AStalledControlRequestFailsWithoutClosingThePipe) {
  // Only GetIspState fails; the same pipe must still carry GetVersion afterwards.
  rig_->camera().UpdateFaults([](CameraFaults& f) { f.failing_requests = {kReqGetIspState}; });
  auto pipe = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(pipe, nullptr);
  std::vector<uint8_t> reply(5);
  EXPECT_FALSE(pipe->Control(TransferDirection::kCameraToHost, kReqGetIspState, 0, 0, reply).ok());
  std::vector<uint8_t> version(8);
  EXPECT_TRUE(pipe->Control(TransferDirection::kCameraToHost, kReqGetVersion, 0, 1, version).ok());
}

TEST_P(TransportContractTest, BulkDataGoOutOnPipe01AndComeBackOnPipe00ByteForByte) {
  // 70000 bytes exceed 65536, so each direction is split into 65536 bytes plus a rest of 4464.
  const std::vector<uint8_t> data = Pattern(70000);
  const uint32_t address = 0x00200000;
  {
    auto control = Open(rig_->transport(), PipeName::kPipe00);
    ASSERT_NE(control, nullptr);
    // The setup on PIPE00 tells the camera where the following bulk-out goes and how much of it
    // there is. The control pipe is destroyed at the end of its block, before PIPE01 is opened.
    auto setup = DownloadSetupData(address, static_cast<uint32_t>(data.size()));
    ASSERT_TRUE(
        Send(*control, kReqTransferSetup, kDownloadSetupIndex, {setup.begin(), setup.end()}).ok());
  }
  {
    auto out = Open(rig_->transport(), PipeName::kPipe01);
    ASSERT_NE(out, nullptr);
    std::vector<uint8_t> sink(16);
    EXPECT_FALSE(out->Read(sink).ok()) << "no bulk-in on PIPE01";
    std::span<const uint8_t> bytes(data);
    TransferResult first = out->Write(bytes.first(65536));
    TransferResult rest = out->Write(bytes.subspan(65536));
    EXPECT_TRUE(first.ok() && rest.ok());
    EXPECT_EQ(first.moved + rest.moved, data.size());
  }
  // The bulk-out must land unchanged in camera memory at the set address.
  EXPECT_EQ(rig_->camera().Memory(address), data);

  auto in = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(in->Write(data).ok()) << "no bulk-out on PIPE00";
  auto setup = UploadSetupData(address, static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(Send(*in, kReqTransferSetup, kUploadSetupIndex, {setup.begin(), setup.end()}).ok());
  std::vector<uint8_t> back(data.size());
  TransferResult first = in->Read(std::span<uint8_t>(back).first(65536));
  TransferResult rest = in->Read(std::span<uint8_t>(back).subspan(65536));
  EXPECT_TRUE(first.ok() && rest.ok());
  EXPECT_EQ(back, data);
}

TEST_P(TransportContractTest, TheCameraEnumeratedLastIsTheOneUsed) {
  // The added camera is enumerated last, so a fresh Open must reach it and not the first; after it
  // is unplugged, the first camera is reached again.
  SimulatedCamera& second = rig_->AddCamera();
  auto pipe = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(pipe, nullptr);
  EXPECT_TRUE(Send(*pipe, kReqPrepareRead, 0, {}).ok());
  EXPECT_EQ(second.ControlRequests().size(), 1u);
  EXPECT_TRUE(rig_->camera().ControlRequests().empty());

  rig_->Unplug(second);
  pipe = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(pipe, nullptr);
  EXPECT_TRUE(Send(*pipe, kReqPrepareRead, 0, {}).ok());
  EXPECT_EQ(rig_->camera().ControlRequests().size(), 1u);
}

TEST_P(TransportContractTest, ACameraBackOnTheBusIsFoundAgainButOldPipesStayDead) {
  auto old_pipe = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(old_pipe, nullptr);
  rig_->Unplug(rig_->camera());
  rig_->Plug(rig_->camera());
  // The same camera is back on the bus, yet a pipe opened before the unplug must keep failing.
  EXPECT_FALSE(Send(*old_pipe, kReqPrepareRead, 0, {}).ok());
  auto new_pipe = Open(rig_->transport(), PipeName::kPipe00);
  ASSERT_NE(new_pipe, nullptr);
  EXPECT_TRUE(Send(*new_pipe, kReqPrepareRead, 0, {}).ok());
}

TEST_P(TransportContractTest, ArrivalNoticesComeUntilTheSubscriptionIsDropped) {
  std::atomic<int> notices{0};
  // Notices last as long as the returned handle does; resetting it at the end stops them.
  auto subscription = rig_->transport().WatchArrivals([&] { ++notices; });
  ASSERT_NE(subscription, nullptr);
  // Settling first guarantees that any notice for the camera already present would have been
  // delivered before the count is checked.
  rig_->SettleArrivals();
  EXPECT_EQ(notices, 0) << "a camera already there is no arrival";

  rig_->Unplug(rig_->camera());
  rig_->Plug(rig_->camera());
  rig_->SettleArrivals();
  EXPECT_EQ(notices, 1);

  subscription.reset();
  rig_->Unplug(rig_->camera());
  rig_->Plug(rig_->camera());
  rig_->SettleArrivals();
  EXPECT_EQ(notices, 1);
}

TEST_P(TransportContractTest, LeavingTheBusMidTransferEndsItWithThePartMoved) {
  // The camera drops off after 1000 of the 4096 bytes, so the write fails with at most 1000 bytes
  // moved. The camera can no longer be found, and the pipe keeps failing.
  rig_->camera().UpdateFaults([](CameraFaults& f) { f.leave_bus_after = 1000; });
  {
    auto control = Open(rig_->transport(), PipeName::kPipe00);
    ASSERT_NE(control, nullptr);
    auto setup = DownloadSetupData(0, 4096);
    ASSERT_TRUE(
        Send(*control, kReqTransferSetup, kDownloadSetupIndex, {setup.begin(), setup.end()}).ok());
  }
  auto out = Open(rig_->transport(), PipeName::kPipe01);
  ASSERT_NE(out, nullptr);
  TransferResult result = out->Write(Pattern(4096));
  EXPECT_FALSE(result.ok());
  EXPECT_LE(result.moved, 1000u);
  EXPECT_FALSE(rig_->transport().FindCamera().has_value());
  EXPECT_FALSE(out->Write(Pattern(16)).ok());
}

}  // namespace
}  // namespace ostrel
