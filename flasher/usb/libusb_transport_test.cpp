/*
 * Checks the libusb rules as pure functions against fixed case tables, then the whole transport
 * against ids that no device on the test machine carries. Each table loops with a trace or a
 * streamed message, so a failing row names itself. The udev rule test reads the shipped rule from
 * the source tree, which ties the packaging to the default ids.
 */
#include "flasher/usb/libusb_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include "common/ini/ini_file.h"
#include "flasher/usb/usb_device.h"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace libusb_rules;

TEST(LibusbRulesTest, RequestsAreVendorRequestsToTheDevice) {
  // Vendor type is 0x40 and the device recipient is 0; a read adds the IN direction bit 0x80,
  // giving 0xC0.
  EXPECT_EQ(ControlRequestType(TransferDirection::kHostToCamera), 0x40);
  EXPECT_EQ(ControlRequestType(TransferDirection::kCameraToHost), 0xC0);
}

TEST(LibusbRulesTest, PipesAreTheFirstBulkEndpointsOfEachDirection) {
  struct Case {
    const char* name;
    std::vector<EndpointInfo> endpoints;
    std::optional<uint8_t> in, out;
  } cases[] = {
      {"plain pair", {{0x81, 2}, {0x02, 2}}, 0x81, 0x02},
      {"interrupt and iso skipped",
       {{0x83, 3}, {0x84, 1}, {0x01, 3}, {0x85, 2}, {0x06, 2}},
       0x85,
       0x06},
      {"first of several", {{0x02, 2}, {0x81, 2}, {0x03, 2}, {0x82, 2}}, 0x81, 0x02},
      {"out only", {{0x01, 2}}, std::nullopt, 0x01},
      {"none", {}, std::nullopt, std::nullopt},
      {"bulk bits among others", {{0x81, 0x02 | 0x0C}, {0x01, 0x02 | 0x30}}, 0x81, 0x01},
  };
  // Only bits 0-1 of the attributes decide the type: 0x0E and 0x32 both mask to 2 (bulk), while 3
  // (interrupt) and 1 (isochronous) are skipped. In "first of several", 0x02 comes before 0x81,
  // yet each direction still takes its own first endpoint.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndpointChoice choice = ChooseEndpoints(c.endpoints);
    EXPECT_EQ(choice.bulk_in, c.in);
    EXPECT_EQ(choice.bulk_out, c.out);
  }
}

TEST(LibusbRulesTest, CamerasAreOrderedByBusThenByAddress) {
  struct Case {
    BusPosition a, b;
    bool after;
  } cases[] = {
      {{1, 5}, {1, 4}, true},                             // attached later on the same bus
      {{1, 4}, {1, 5}, false},  {{2, 2}, {1, 90}, true},  // a later bus wins over any address
      {{1, 90}, {2, 2}, false}, {{1, 7}, {1, 7}, false},  // not after itself
  };
  // The bus is compared first, so 2:2 comes after 1:90 even though its address is smaller; a
  // position is never after itself.
  for (const Case& c : cases) {
    EXPECT_EQ(EnumeratedAfter(c.a, c.b), c.after)
        << int(c.a.bus) << ":" << int(c.a.address) << " vs " << int(c.b.bus) << ":"
        << int(c.b.address);
  }
}

TEST(LibusbRulesTest, ErrorsMapToWhatTheProtocolDistinguishes) {
  struct Case {
    int error;
    TransferStatus status;
  } cases[] = {
      {LIBUSB_SUCCESS, TransferStatus::kOk},
      {LIBUSB_ERROR_TIMEOUT, TransferStatus::kTimeout},
      {LIBUSB_ERROR_NO_DEVICE, TransferStatus::kGone},
      {LIBUSB_ERROR_NOT_FOUND, TransferStatus::kGone},
      {LIBUSB_ERROR_PIPE, TransferStatus::kFailed},
      {LIBUSB_ERROR_OVERFLOW, TransferStatus::kFailed},
      {LIBUSB_ERROR_IO, TransferStatus::kFailed},
      {LIBUSB_ERROR_ACCESS, TransferStatus::kFailed},
      {-12345, TransferStatus::kFailed},
  };
  // Only timeout and the two absent-device codes get their own status; every other code, including
  // an unknown -12345, reads as kFailed.
  for (const Case& c : cases) EXPECT_EQ(MapError(c.error), c.status) << c.error;
}

TEST(LibusbRulesTest, ACameraThatDoesNotOpenIsReportedWithTheFix) {
  // The ids appear as four lowercase hex digits, so 0xABCD shows as "abcd".
  std::string access = OpenProblemMessage(LIBUSB_ERROR_ACCESS, 0x04FC, 0x0960);
  EXPECT_THAT(access, HasSubstr("04fc:0960"));
  EXPECT_THAT(access, HasSubstr("no permission"));
  std::string busy = OpenProblemMessage(LIBUSB_ERROR_BUSY, 0x1234, 0xABCD);
  EXPECT_THAT(busy, HasSubstr("1234:abcd"));
  EXPECT_THAT(busy, HasSubstr("claimed by another driver"));
#ifdef _WIN32
  // The fix on Windows is the WinUSB driver; a device without it is not supported by libusb.
  EXPECT_THAT(access, HasSubstr("WinUSB"));
  EXPECT_THAT(busy, HasSubstr("WinUSB"));
  const std::string no_driver = OpenProblemMessage(LIBUSB_ERROR_NOT_SUPPORTED, 0x04FC, 0x0960);
  EXPECT_THAT(no_driver, HasSubstr("04fc:0960"));
  EXPECT_THAT(no_driver, HasSubstr("Zadig"));
#else
  EXPECT_THAT(access, HasSubstr("packaging/linux/60-zelvo-camera.rules"));
  EXPECT_THAT(access, HasSubstr("/etc/udev/rules.d/"));
  EXPECT_THAT(busy, HasSubstr("60-zelvo-camera.rules"));
  // Off Windows, an unsupported operation is not treated as an access problem and gives an empty
  // message.
  EXPECT_EQ(OpenProblemMessage(LIBUSB_ERROR_NOT_SUPPORTED, 1, 2), "");
#endif
  // I/O and vanished-device errors are not about access either, so they produce no message.
  EXPECT_EQ(OpenProblemMessage(LIBUSB_ERROR_IO, 1, 2), "");
  EXPECT_EQ(OpenProblemMessage(LIBUSB_ERROR_NO_DEVICE, 1, 2), "");
}

TEST(LibusbRulesTest, TheShippedUdevRuleMatchesTheDefaultIds) {
  auto rule =
      ini::ReadWholeFile(std::string(ZELVO_SOURCE_DIR) + "/packaging/linux/" + kUdevRuleFile);
  // ASSERT stops the test here when the file cannot be read, because the checks below dereference
  // it.
  ASSERT_TRUE(rule.has_value());
  EXPECT_THAT(*rule, HasSubstr("ATTRS{idVendor}==\"04fc\""));
  EXPECT_THAT(*rule, HasSubstr("ATTRS{idProduct}==\"0960\""));
  EXPECT_THAT(*rule, HasSubstr("TAG+=\"uaccess\""));
  // No autosuspend in the middle of a burn.
  EXPECT_THAT(*rule, HasSubstr("ATTR{power/control}=\"on\""));
  // These pin the defaults to the ids that the rule grants access to, so changing one needs the
  // other.
  EXPECT_EQ(kDefaultVendorId, 0x04FC);
  EXPECT_EQ(kDefaultProductId, 0x0960);
}

// On this machine no device carries these ids: the transport must say "not found" cleanly.
TEST(LibusbTransportTest, WithoutTheCameraEveryOperationGives21) {
  // With ids that no attached device carries, finding, opening and both control helpers must all
  // fail without reaching a device, and the control helpers must return the same code.
  UsbSettings settings;
  settings.vendor_id = 0xFFFF;
  settings.product_id = 0xFFFE;
  LibusbTransport transport(settings);
  std::vector<std::string> problems;
  transport.SetProblemSink([&](const std::string& p) { problems.push_back(p); });
  EXPECT_FALSE(transport.FindCamera().has_value());
  EXPECT_EQ(transport.OpenPipe("usb:1-1", PipeName::kPipe00), nullptr);
  std::array<uint8_t, 5> reply{};
  EXPECT_EQ(ControlRead(transport, 0x70, 0, 0, reply), 21);
  EXPECT_EQ(ControlRequest(transport, 0x11, 0, 0), 21);
  // Not finding the camera is not an access problem, so the problem sink must receive no
  // permission message.
  EXPECT_THAT(problems, Not(testing::Contains(HasSubstr("no permission"))));
}

}  // namespace
}  // namespace ostrel
