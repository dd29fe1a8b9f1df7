/*
 * Checks the USB device layer against IspFixture's simulated camera: the result codes of the three
 * control helpers, pipe naming, a fresh camera search after the camera restarts, and the rule that
 * only the first arrival registration is kept.
 */
#include "flasher/usb/usb_device.h"

#include <gtest/gtest.h>

#include "testing/isp_fixture.h"

namespace ostrel {
namespace {

class UsbDeviceTest : public ::testing::Test, public testing_support::IspFixture {};

TEST_F(UsbDeviceTest, ControlTransfersGive0Or21Or22) {
  std::array<uint8_t, 5> reply{};
  EXPECT_EQ(ControlRequest(transport, kReqPrepareRead, 0, 0), 0);
  EXPECT_EQ(ControlRead(transport, kReqGetIspState, 0, 0, reply), 0);
  EXPECT_EQ(ControlWrite(transport, kReqSetRomAddress, 0, 0, RomAddressData(5)), 0);

  // With control faults switched on, the camera is still found, so each helper gets as far as the
  // transfer and returns 22 rather than 21.
  camera.UpdateFaults([](CameraFaults& f) { f.control_fails = true; });
  EXPECT_EQ(ControlRequest(transport, kReqPrepareRead, 0, 0), 22);
  EXPECT_EQ(ControlRead(transport, kReqGetIspState, 0, 0, reply), 22);

  camera.Unplug();
  // Requests are cleared after the unplug so that the final check sees only what the three calls
  // below sent, which is nothing, because the camera search fails first.
  camera.ClearRequests();
  EXPECT_EQ(ControlRequest(transport, kReqPrepareRead, 0, 0), 21);
  EXPECT_EQ(ControlRead(transport, kReqGetIspState, 0, 0, reply), 21);
  EXPECT_EQ(ControlWrite(transport, kReqSetRomAddress, 0, 0, RomAddressData(5)), 21);
  EXPECT_TRUE(camera.Requests().empty());
}

TEST_F(UsbDeviceTest, OpenPipeAppendsThePipeNameAndKnowsOnlyTwo) {
  UsbDevice device(transport);
  ASSERT_TRUE(FindCamera(device));
  const std::string camera_path = device.device_path();
  EXPECT_NE(OpenPipe(device, "PIPE01"), nullptr);
  EXPECT_EQ(device.device_path(), camera_path + "\\PIPE01");
  // PIPE02 is not a known name and fails before any camera search.
  EXPECT_EQ(OpenPipe(device, "PIPE02"), nullptr);
  camera.Unplug();
  EXPECT_FALSE(FindCamera(device));
  EXPECT_EQ(OpenPipe(device, "PIPE00"), nullptr);
}

TEST_F(UsbDeviceTest, EachOperationFindsTheCameraAfreshAfterARestart) {
  // Firmware setup of a camera not yet in its core: it restarts and comes back under a new path
  // (a kind camera, which takes its time).
  camera.UpdateConfig([](CameraConfig& c) { c.mode = CameraMode::kKind; });
  ASSERT_EQ(LoadParamAndCore(), kIspOk);
  const std::vector<uint8_t> block(256, 0);
  ASSERT_EQ(IspWrite(ctx, kReqTransferSetup, kFirmwareSetupIndex, 0,
                     FirmwareSetupData(CameraConfig{}.dram_address, 0x2000, 0x3000, 1)),
            kIspOk);
  UsbDevice before(transport);
  ASSERT_TRUE(FindCamera(before));
  // After the setup and one 256-byte block, the kind camera is off the bus until the virtual clock
  // is advanced by 3000 ms.
  ASSERT_EQ(BulkWrite(ctx, 256, 4096, block), kIspOk);
  EXPECT_EQ(IspCommand(ctx, kReqPrepareRead, 0, 0), kIspControlFailed) << "off the bus";
  clock.AdvanceAndRun(std::chrono::milliseconds(3000));
  EXPECT_EQ(IspCommand(ctx, kReqPrepareRead, 0, 0), kIspOk);
  UsbDevice after(transport);
  ASSERT_TRUE(FindCamera(after));
  // The path found before the restart no longer names the camera; only a new search reaches the
  // current one.
  EXPECT_NE(after.device_path(), before.device_path());
}

TEST_F(UsbDeviceTest, ArrivalRegistrationKeepsTheFirstAndDropsHarmlessly) {
  ArrivalRegistration registration;
  UnregisterArrivalNotice(registration);  // none held: nothing happens
  int first = 0, second = 0;
  ASSERT_TRUE(RegisterArrivalNotice(transport, registration, [&] { ++first; }));
  ASSERT_TRUE(RegisterArrivalNotice(transport, registration, [&] { ++second; }));
  camera.Unplug();
  camera.Plug();
  // One unplug and plug gives the first callback one notice; the second registration never took
  // effect.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  UnregisterArrivalNotice(registration);
  EXPECT_FALSE(registration.held());
  camera.Unplug();
  camera.Plug();
  // After unregistering, a further plug cycle no longer reaches the first callback.
  EXPECT_EQ(first, 1);
}

}  // namespace
}  // namespace ostrel
