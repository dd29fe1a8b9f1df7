// ostrel-cli doctor's findings on the emulated USB bus, through the real libusb.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/run_program.h"
#include "flasher/usb/libusb_transport.h"
#include "flasher/usb/usb_doctor.h"
#include "testing/emulated_usb_bus.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each test starts with one camera under the default ids plugged into an emulated bus.
class UsbDoctorTest : public ::testing::Test {
 protected:
  UsbDoctorTest()
      : bus_(clock_, testing_support::kWholeTransfers, kDefaultVendorId, kDefaultProductId),
        camera_(bus_.AddCamera()) {}

  // The empty temporary folder is the only place searched, so a rule installed on the host cannot
  // change the results.
  std::vector<std::string> NoRule() { return {rules_.path().string()}; }

  testing_support::VirtualTimerClock clock_;
  testing_support::EmulatedUsbBus bus_;
  SimulatedCamera& camera_;
  testing_support::TempDir rules_;
};

TEST_F(UsbDoctorTest, TellsWhereTheCameraIsWhoMayOpenItAndWhatToDoNext) {
  DoctorReport report = RunDoctor(UsbSettings{}, NoRule());
  EXPECT_FALSE(report.libusb_version.empty());
  ASSERT_EQ(report.cameras.size(), 1u);
  const DoctorCamera& c = report.cameras[0];
  EXPECT_EQ(IdText(c.ids), "04fc:0960");
  EXPECT_EQ(c.bus, 1);
  // The address is whatever the emulated bus assigned, so the expected node is built from it
  // instead of a fixed number.
  EXPECT_EQ(c.address, bus_.DeviceNumber(camera_));
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", c.address);
  EXPECT_EQ(c.node, node);
  EXPECT_TRUE(c.node_found);
  EXPECT_TRUE(c.opens) << c.open_error;
  // No sysfs link names a driver and libusb reports none active, so Inspect settles on "none".
  EXPECT_EQ(c.kernel_driver, "none");
  EXPECT_TRUE(report.ok());
  EXPECT_TRUE(report.rule_file.empty());
  // A camera that opens while no rule file exists gets exactly two advice lines: the success line,
  // then the rule hint.
  EXPECT_THAT(report.advice, ElementsAre("The camera opens: the flasher can use it.",
                                         HasSubstr("No udev rule is installed")));
  const std::vector<std::string> text = DoctorText(report);
  EXPECT_THAT(text, Contains(HasSubstr("udev rule 60-zelvo-camera.rules: not installed")));
  EXPECT_THAT(text, Contains("    opens: yes, kernel driver: none"));

  // With the rule in place there is nothing left to do.
  rules_.Write(kUdevRuleFile, "SUBSYSTEM==\"usb\"\n");
  report = RunDoctor(UsbSettings{}, NoRule());
  EXPECT_EQ(report.rule_file, (rules_.path() / kUdevRuleFile).string());
  EXPECT_THAT(report.advice, ElementsAre("The camera opens: the flasher can use it."));
}

// The command line's report, as a person and as a script read it; the program runs in a
// process of its own on the same emulated bus.
TEST_F(UsbDoctorTest, OstrelCliDoctorReportsTheCameraAsTextAndJson) {
  testing_support::TempDir dir;
  // Ids= adds 04fc:0961 to the default id, which is why both ids appear in the text and JSON lists
  // below.
  dir.Write("Isp.ini", "[Usb]\nIds=04fc:0961\n");
  const std::vector<std::string> config = {"--config", dir.path().string()};
  // Each run puts the config folder in front of the arguments and starts the built program as its
  // own process, working in that folder.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), config.begin(), config.end());
    return cli_test::RunProgram(OSTREL_CLI, args, dir.path().string());
  };
  const cli_test::Ran text = run({"doctor"});
  EXPECT_EQ(text.code, 0) << text.err;
  char where[64];
  std::snprintf(where, sizeof where, "  04fc:0960 on bus 001, address %03d",
                bus_.DeviceNumber(camera_));
  EXPECT_THAT(text.out, HasSubstr("Camera ids looked for: 04fc:0960, 04fc:0961\n"));
  EXPECT_THAT(text.out, HasSubstr(where));
  EXPECT_THAT(text.out, HasSubstr("    opens: yes, kernel driver: none\n"));

  const cli_test::Ran json = run({"doctor", "--json"});
  EXPECT_EQ(json.code, 0) << json.err;
  // The JSON must begin with these keys in exactly this order, at offset 0.
  EXPECT_EQ(json.out.find(R"({"command":"doctor","ok":true,"exit_code":0,"libusb_version":")"), 0u)
      << json.out;
  EXPECT_THAT(json.out, HasSubstr(R"("ids":["04fc:0960","04fc:0961"])"));
  EXPECT_THAT(json.out, HasSubstr(R"("cameras":[{"id":"04fc:0960","bus":1,"address":)"));
  EXPECT_THAT(json.out, HasSubstr(R"("opens":true,"open_error":"","kernel_driver":"none"})"));

  bus_.Unplug(camera_);
  const cli_test::Ran none = run({"doctor", "--json"});
  // A report without cameras is not ok, and the program's exit code is then 5.
  EXPECT_EQ(none.code, 5);
  EXPECT_THAT(none.out, HasSubstr(R"("ok":false)"));
  EXPECT_THAT(none.out, HasSubstr(R"("cameras":[])"));
}

TEST_F(UsbDoctorTest, ACameraHeldByAnotherProgramIsNamedWithTheFix) {
  LibusbTransport other(UsbSettings{}, &clock_);
  // A second transport keeps the camera's pipe open while the doctor runs, so the doctor's open or
  // claim fails with LIBUSB_ERROR_BUSY.
  auto held = other.OpenPipe(*other.FindCamera(), PipeName::kPipe00);
  ASSERT_NE(held, nullptr);
  const DoctorReport report = RunDoctor(UsbSettings{}, NoRule());
  ASSERT_EQ(report.cameras.size(), 1u);
  EXPECT_FALSE(report.cameras[0].opens);
  EXPECT_EQ(report.cameras[0].open_error, "LIBUSB_ERROR_BUSY");
  EXPECT_FALSE(report.ok());
  // BUSY advice names the kernel driver and asks the user to close other programs.
  EXPECT_THAT(report.advice, Contains(HasSubstr("is held by another program")));
}

TEST_F(UsbDoctorTest, WithoutTheCameraItSaysWhichIdsItLookedFor) {
  bus_.Unplug(camera_);
  UsbSettings settings;
  // The extra id is still looked for and listed even though no camera is present.
  settings.more_ids = {{0x04FC, 0x0961}};
  const DoctorReport report = RunDoctor(settings, NoRule());
  EXPECT_TRUE(report.cameras.empty());
  EXPECT_FALSE(report.ok());
  ASSERT_FALSE(report.advice.empty());
  EXPECT_THAT(report.advice[0], HasSubstr("No camera with the ids 04fc:0960, 04fc:0961"));
  // NoRule's empty folder holds no rule, so the install hint follows the no-camera advice.
  EXPECT_THAT(report.advice, Contains(HasSubstr("Install the udev rule")));
}

}  // namespace
}  // namespace ostrel
