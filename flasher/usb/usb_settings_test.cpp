/*
 * Tests how Isp.ini becomes UsbSettings and then a transport. LoadUsbSettings reads the [Usb]
 * section into a UsbSettings, while ParseUsbIds and ParseSettingNumber each parse one kind of
 * value. MakeTransport takes an Isp.ini path and TransportOptions and returns a MadeTransport that
 * reports its kind, description and error, and gives the simulator or replay object behind the
 * transport. Each test writes its ini files into its own TempDir.
 */
#include "flasher/usb/usb_settings.h"

#include <gtest/gtest.h>

#include <optional>

#include "camera_sim/simulator_transport.h"
#include "flasher/transport_factory.h"
#include "flasher/usb/isp_protocol.h"
#include "testing/fake_services.h"
#include "testing/temp_dir.h"

namespace ostrel {
namespace {

TEST(UsbSettingsTest, DefaultsWithoutFileOrSection) {
  testing_support::TempDir dir;
  // A path that was never written and a file with no [Usb] section must both give the same
  // defaults.
  for (const std::string& path :
       {dir.File("missing.ini"), dir.Write("Isp.ini", "[Settings]\nChipID=2\n")}) {
    UsbSettings s = LoadUsbSettings(path);
    EXPECT_EQ(s.kind, TransportKind::kLibusb);
    EXPECT_EQ(s.vendor_id, 0x04FC);
    EXPECT_EQ(s.product_id, 0x0960);
    EXPECT_EQ(s.control_timeout_ms, 5000u);
    EXPECT_EQ(s.bulk_timeout_ms, 60000u);
    EXPECT_EQ(s.arrival_poll_ms, 500u);
  }
}

// A camera may answer under one id in its setup mode and another in its core: [Usb] Ids adds
// pairs, written as lsusb shows them.
TEST(UsbSettingsTest, IdListAddsPairsToTheConfiguredOne) {
  // Collects each token that does not parse, in input order; the good tokens are still returned.
  std::vector<std::string> bad;
  // Pairs may be separated by commas, semicolons or whitespace, hex digits may be in either case
  // with an optional 0x, and trailing spaces are ignored.
  EXPECT_EQ(ParseUsbIds("04fc:0961, 0x1D6B:0x0002;abcd:EF01  ", &bad),
            (std::vector<UsbId>{{0x04FC, 0x0961}, {0x1D6B, 0x0002}, {0xABCD, 0xEF01}}));
  EXPECT_TRUE(bad.empty());
  // Each token fails for its own reason: no colon, a half over 16 bits (10000), an empty half, or
  // a non-hex digit.
  EXPECT_TRUE(ParseUsbIds("04fc 0961 04fc:10000 :0961 04fc: g4fc:0961", &bad).empty());
  EXPECT_EQ(
      bad, (std::vector<std::string>{"04fc", "0961", "04fc:10000", ":0961", "04fc:", "g4fc:0961"}));

  testing_support::TempDir dir;
  UsbSettings s =
      LoadUsbSettings(dir.Write("Isp.ini", "[Usb]\nProductId=0x0960\nIds=04fc:0961 04FC:0960\n"));
  // The ProductId pair comes first and the listed pairs follow, and 04FC:0960, listed again,
  // appears only once.
  EXPECT_EQ(s.CameraIds(), (std::vector<UsbId>{{0x04FC, 0x0960}, {0x04FC, 0x0961}}));
  EXPECT_TRUE(s.IsCameraId(0x04FC, 0x0961));
  EXPECT_FALSE(s.IsCameraId(0x04FC, 0x0962));
  // With no Ids key the list is just the configured pair.
  EXPECT_EQ(LoadUsbSettings(dir.Write("none.ini", "[Usb]\n")).CameraIds(),
            (std::vector<UsbId>{{0x04FC, 0x0960}}));
}

TEST(UsbSettingsTest, EveryKeyIsRead) {
  testing_support::TempDir dir;
  // The section name is lowercase, the transport value is capitalised, lines end in CRLF and
  // spaces surround '='. All are still read, and ProductId=260 is taken as decimal.
  UsbSettings s = LoadUsbSettings(dir.Write("Isp.ini",
                                            "[usb]\r\ntransport = Simulated\r\nVendorId=0x1d6B\r\n"
                                            "ProductId=260\r\nControlTimeoutMs=100\r\n"
                                            "BulkTimeoutMs=0\r\nArrivalPollMs=250\r\n"));
  EXPECT_EQ(s.kind, TransportKind::kSimulated);
  EXPECT_EQ(s.vendor_id, 0x1D6B);
  EXPECT_EQ(s.product_id, 260);
  EXPECT_EQ(s.control_timeout_ms, 100u);
  // A bulk time-out of 0 is kept, unlike ArrivalPollMs=0 in the next test.
  EXPECT_EQ(s.bulk_timeout_ms, 0u);
  EXPECT_EQ(s.arrival_poll_ms, 250u);
}

TEST(UsbSettingsTest, UnreadableValuesKeepTheDefault) {
  // max is the largest value accepted; an empty value means the text is refused.
  struct Case {
    const char* text;
    uint32_t max;
    std::optional<uint32_t> value;
  } cases[] = {
      {"1276", 0xFFFF, 1276}, {"0x04fc", 0xFFFF, 0x04FC},
      {" 0X10 ", 0xFFFF, 16}, {"65536", 0xFFFF, {}},
      {"0x", 0xFFFF, {}},     {"", 0xFFFF, {}},
      {"-1", 0xFFFF, {}},     {"12ab", 0xFFFF, {}},
      {"0x1_0", 0xFFFF, {}},  {"99999999999999999999", 0xFFFFFFFF, {}},
  };
  // For example, 65536 is one over 0xFFFF and is refused, "0x" has no digits, signs are refused,
  // and twenty nines overflow even 32 bits. Surrounding spaces and an upper-case 0X are accepted.
  for (const Case& c : cases) EXPECT_EQ(ParseSettingNumber(c.text, c.max), c.value) << c.text;

  testing_support::TempDir dir;
  // VendorId=abc is not a number and ProductId=70000 exceeds 16 bits, so both keep their defaults.
  UsbSettings s = LoadUsbSettings(dir.Write("Isp.ini",
                                            "[Usb]\nTransport=usb\nVendorId=abc\nProductId=70000\n"
                                            "ArrivalPollMs=0\n"));
  EXPECT_EQ(s.kind, TransportKind::kLibusb);
  EXPECT_EQ(s.vendor_id, kDefaultVendorId);
  EXPECT_EQ(s.product_id, kDefaultProductId);
  EXPECT_EQ(s.arrival_poll_ms, 500u) << "0 would poll without pause";
}

TEST(TransportFactoryTest, SaysWhichTransportItMade) {
  testing_support::TempDir dir;
  testing_support::VirtualClock clock;
  TransportOptions options{&clock, std::chrono::milliseconds(0), {}};

  MadeTransport sim = MakeTransport(dir.Write("sim.ini", "[Usb]\nTransport=simulated\n"), options);
  EXPECT_EQ(sim.kind, TransportKind::kSimulated);
  EXPECT_EQ(sim.description, "simulated camera");
  ASSERT_NE(sim.simulator, nullptr);
  // The simulator and the transport are one object seen through two types.
  EXPECT_EQ(static_cast<UsbTransport*>(sim.simulator), sim.transport.get());
  EXPECT_EQ(sim.simulator->camera_count(), 1u);
  EXPECT_TRUE(sim.transport->FindCamera().has_value());

  MadeTransport usb =
      MakeTransport(dir.Write("usb.ini", "[Usb]\nVendorId=0x1234\nProductId=0x00AB\n"), options);
  EXPECT_EQ(usb.kind, TransportKind::kLibusb);
  // The ids appear as four lowercase hex digits each.
  EXPECT_EQ(usb.description, "USB camera 1234:00ab");
  EXPECT_EQ(usb.simulator, nullptr);
  ASSERT_NE(usb.transport, nullptr);
}

// Transport=replay plays the trace Replay= names, taken from Isp.ini's folder; a trace that does
// not read is said so, and the camera it plays is never found.
TEST(TransportFactoryTest, ReplaysTheTraceIspIniNames) {
  testing_support::TempDir dir;
  testing_support::VirtualClock clock;
  TransportOptions options{&clock, std::chrono::milliseconds(0)};
  // A JSON-lines trace: a header line, then one find event that reports a camera found.
  dir.Write("run.jsonl", R"({"ev":"header","format":"ostrel-trace","version":1})"
                         "\n"
                         R"({"n":1,"t":0,"ev":"find","found":true})"
                         "\n");
  MadeTransport replay =
      MakeTransport(dir.Write("Isp.ini", "[Usb]\nTransport=Replay\nReplay=run.jsonl\n"), options);
  EXPECT_EQ(replay.kind, TransportKind::kReplay);
  EXPECT_EQ(replay.description, "replay of run.jsonl");
  EXPECT_EQ(replay.error, "");
  ASSERT_NE(replay.replay, nullptr);
  EXPECT_TRUE(replay.transport->FindCamera().has_value());

  // An unreadable trace still yields a non-null transport of replay kind, so the FindCamera call
  // below needs no null check. The error names the file.
  MadeTransport missing = MakeTransport(
      dir.Write("missing.ini", "[Usb]\nTransport=replay\nReplay=gone.jsonl\n"), options);
  EXPECT_EQ(missing.kind, TransportKind::kReplay);
  EXPECT_NE(missing.error.find("gone.jsonl"), std::string::npos) << missing.error;
  EXPECT_FALSE(missing.transport->FindCamera().has_value());
}

// [Simulator] Camera= picks how the simulated camera answers where its contract is silent; the
// command line's choice holds over the file's, and a name that is no mode is said and ignored.
TEST(TransportFactoryTest, SimulatedCameraModeFromIspIniOrCommandLine) {
  struct Case {
    const char* ini_line;
    std::optional<CameraMode> given;  // by the command line
    // A kind camera answers with 5 bytes.
    size_t state_bytes;               // a strict camera in state 0 sends the state byte alone
    const char* description;
  } cases[] = {
      {"", std::nullopt, 1, "simulated camera"},
      {"Camera=kind\n", std::nullopt, 5, "simulated camera (kind camera)"},
      {"Camera= Strict \n", std::nullopt, 1, "simulated camera (strict camera)"},
      {"Camera=lenient\n", std::nullopt, 1,
       "simulated camera (unknown camera \"lenient\" ignored)"},
      {"Camera=strict\n", CameraMode::kKind, 5, "simulated camera (kind camera)"},
  };
  testing_support::TempDir dir;
  testing_support::VirtualClock clock;
  // Every case rewrites the same sim.ini before building a fresh transport.
  for (const Case& c : cases) {
    TransportOptions options{&clock, std::chrono::milliseconds(0), {}};
    // Set from the case, so the last case's command-line kKind must beat the file's strict.
    options.simulator.camera = c.given;
    MadeTransport sim = MakeTransport(
        dir.Write("sim.ini", std::string("[Usb]\nTransport=simulated\n[Simulator]\n") + c.ini_line),
        options);
    ASSERT_NE(sim.simulator, nullptr) << c.ini_line;
    EXPECT_EQ(sim.description, c.description) << c.ini_line;
    // Five bytes, so a kind camera's full answer fits.
    uint8_t reply[5] = {};
    // Asks the simulated camera directly for its ISP state, without opening a pipe; `moved` tells
    // which mode answered.
    const TransferResult r = sim.simulator->camera().HandleControl(TransferDirection::kCameraToHost,
                                                                   kReqGetIspState, 0, 0, reply);
    EXPECT_EQ(r.moved, c.state_bytes) << c.ini_line;
  }
}

}  // namespace
}  // namespace ostrel
