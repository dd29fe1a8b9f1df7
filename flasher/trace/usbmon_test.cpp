// usbmon text into traces and back, on lines written after the kernel's description of the
// "1u" format.
#include "flasher/trace/usbmon.h"

#include <gtest/gtest.h>

namespace ostrel::trace {
namespace {

// Each event becomes its time in ms and its Describe text. Control and bulk transfers also get
// their status, the bytes moved and a partial mark, plus the data in hex when it flows from the
// camera. Comparing these string lists checks a conversion without comparing whole events.
std::vector<std::string> Described(const Trace& trace) {
  std::vector<std::string> out;
  for (const TraceEvent& e : trace.events) {
    std::string line = std::to_string(e.t_ms) + " " + Describe(e);
    if (e.kind == EventKind::kControl || e.kind == EventKind::kBulk) {
      line += std::string(" -> ") + StatusName(e.status) + " " + std::to_string(e.moved) +
              (e.partial ? " partial" : "");
      if (e.direction == TransferDirection::kCameraToHost && e.data && !e.data->empty())
        line += " " + HexBytes(*e.data);
    }
    out.push_back(line);
  }
  return out;
}

// The kernel's requests to the camera, another device's interrupt, the camera's vendor
// requests and bulk data (a 16 KiB piece that libusb split off, the kernel keeping 32 bytes of
// it), and the camera back under a new address with a request that stalls.
constexpr char kCapture[] =
    "ffff9a0001 3575914555 S Ci:1:005:0 s 80 06 0100 0000 0012 18 <\n"
    "ffff9a0001 3575914560 C Ci:1:005:0 0 18 = 12010002 ff000040 fc046009 00010102 0001\n"
    "ffff9a0002 3575915000 S Ci:1:005:0 s c0 70 0000 0000 0005 5 <\n"
    "ffff9a0002 3575915100 C Ci:1:005:0 0 5 = 03001000 00\n"
    "ffff9a0003 3575916000 S Ii:1:003:1 -115:8 4 <\n"
    "ffff9a0003 3575916010 C Ii:1:003:1 0:8 4 = 01020304\n"
    "ffff9a0004 3575917000 S Co:1:005:0 s 40 71 0000 0000 0004 4 = 00000100\n"
    "ffff9a0004 3575917050 C Co:1:005:0 0 4 >\n"
    "ffff9a0005 3575918000 S Bo:1:005:2 -115 16384 = 00010203 04050607 08090a0b 0c0d0e0f "
    "10111213 14151617 18191a1b 1c1d1e1f\n"
    "ffff9a0005 3575918500 C Bo:1:005:2 0 16384 >\n"
    "ffff9a0006 3575918600 S Bo:1:005:2 -115 3 = aabbcc\n"
    "ffff9a0006 3575918700 C Bo:1:005:2 0 3 >\n"
    "ffff9a0007 3575919000 S Bi:1:005:1 -115 4 <\n"
    "ffff9a0007 3575919100 C Bi:1:005:1 -121 2 = 0102\n"
    "ffff9a0008 3578919000 S Ci:1:006:0 s c0 20 0000 0001 0008 8 <\n"
    "ffff9a0008 3578919100 C Ci:1:006:0 -32 0\n";

// Times count in ms from the first kept line. For example, 3575917000 minus 3575915000 is 2000 µs,
// so 2 ms, and the request on address 006 lands at 3004. The two Bo submissions on endpoint 2
// merge into one PIPE01 event of 16384 + 3 = 16387 bytes. Bi on endpoint 1 is PIPE00. The -121
// completion carrying 2 bytes reads as ok with 2 moved, while -32 with no bytes reads as failed.
TEST(UsbmonTest, KeepsTheCamerasVendorRequestsAndBulkData) {
  std::string error;
  auto converted = ConvertUsbmon(kCapture, {}, &error);
  ASSERT_TRUE(converted) << error;
  EXPECT_EQ(Described(converted->trace),
            (std::vector<std::string>{
                "0 control in request 0x70 value 0x0 index 0x0 length 5 -> ok 5 0300100000",
                "2 control out request 0x71 value 0x0 index 0x0 length 4 data 00000100 -> ok 4",
                "3 bulk out PIPE01 length 16387 -> ok 16387 partial",
                "4 bulk in PIPE00 length 4 -> ok 2 0102",
                "3004 arrival notice",
                "3004 control in request 0x20 value 0x0 index 0x1 length 8 -> failed 0",
            }));
  // The one partial transfer is the merged bulk write: its 16384-byte submission line carries only
  // 32 bytes of data.
  EXPECT_EQ(converted->partial, 1u);
  // The kernel's request (two lines) and the other device's (two lines).
  EXPECT_EQ(converted->skipped, 4u);
}

// Every line of the capture is on bus 1, so with bus 2 each line is skipped and the conversion
// still succeeds, with no events.
TEST(UsbmonTest, ABusOfItsOwnLeavesTheOthersOut) {
  std::string error;
  auto converted = ConvertUsbmon(kCapture, {.bus = 2}, &error);
  ASSERT_TRUE(converted) << error;
  EXPECT_TRUE(converted->trace.events.empty());
}

struct BadLine {
  const char* name;
  const char* line;
  const char* error;
};

// Each case breaks one part of a line: too few words, an address without colons, a non-hex setup
// byte, a non-hex data word and an unknown event letter.
const BadLine kBadLines[] = {
    {"too_short", "ffff 1 S Ci:1:005:0\n", "line 1: fewer than five words"},
    {"no_address", "ffff 1 S Ci-1-005-0 s c0 70 0000 0000 0005 5 <\n",
     "line 1: not a usbmon 1u line"},
    {"bad_setup", "ffff 1 S Ci:1:005:0 s c0 7g 0000 0000 0005 5 <\n",
     "line 1: setup packet does not read"},
    {"bad_data", "ffff 1 S Bo:1:005:2 -115 3 = aabbzz\n", "line 1: data words do not read"},
    {"bad_event", "ffff 1 X Bo:1:005:2 -115 3 = aabbcc\n", "line 1: event type is not S, C or E"},
};

class UsbmonBadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(UsbmonBadLineTest, IsRefusedNamingTheLine) {
  std::string error;
  EXPECT_FALSE(ConvertUsbmon(GetParam().line, {}, &error));
  EXPECT_EQ(error, GetParam().error);
}

// The name generator turns each case's name into the test's name, so names must be valid gtest
// identifiers, hence the underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UsbmonBadLineTest, ::testing::ValuesIn(kBadLines),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Exported and converted back, a trace keeps every transfer with its bytes and results, and
// its arrivals where they were.
TEST(UsbmonTest, ExportAndImportGiveBackTheTransfers) {
  Trace trace;
  // Steps are numbered from 1 in order of adding, and outgoing data gets its SHA-256 so the
  // converted trace can be compared on that field too.
  auto add = [&](TraceEvent e) {
    e.step = static_cast<int64_t>(trace.events.size() + 1);
    if (e.data && e.direction == TransferDirection::kHostToCamera && !e.data->empty()) {
      e.sha256 = Sha256Of(*e.data);
    }
    trace.events.push_back(std::move(e));
  };
  TraceEvent ask{.kind = EventKind::kControl,
                 .t_ms = 0,
                 .direction = TransferDirection::kCameraToHost,
                 .request = 0x70,
                 .length = 5,
                 .moved = 5,
                 .data = std::vector<uint8_t>{0, 1, 2, 3, 4}};
  add(ask);
  add({.kind = EventKind::kFind, .t_ms = 1, .found = true});
  TraceEvent setup{.kind = EventKind::kControl,
                   .t_ms = 2,
                   .direction = TransferDirection::kHostToCamera,
                   .request = 0xFD,
                   .index = 0x04F3,
                   .length = 8,
                   .moved = 8,
                   .data = std::vector<uint8_t>{0, 0x10, 0, 0, 0x00, 0x00, 0x01, 0}};
  add(setup);
  // 65536 bytes of i * 7 taken modulo 256 vary along the whole buffer, so a misplaced word would
  // show. The export writes every data word, so the import marks nothing partial.
  std::vector<uint8_t> big(65536);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  add({.kind = EventKind::kBulk,
       .t_ms = 3,
       .pipe = PipeName::kPipe01,
       .direction = TransferDirection::kHostToCamera,
       .length = 65536,
       .moved = 65536,
       .data = big});
  // A capture sees the return in the new address of the next transfer: the arrival takes its time.
  add({.kind = EventKind::kArrival, .t_ms = 4100});
  // A read that timed out after 100 of 65536 bytes must come back with the same status, count and
  // bytes.
  add({.kind = EventKind::kBulk,
       .t_ms = 4100,
       .pipe = PipeName::kPipe00,
       .direction = TransferDirection::kCameraToHost,
       .length = 65536,
       .status = TransferStatus::kTimeout,
       .moved = 100,
       .data = std::vector<uint8_t>(big.begin(), big.begin() + 100)});
  // A host-to-camera control request with no data and a gone status checks a zero-length transfer.
  add({.kind = EventKind::kControl,
       .t_ms = 4200,
       .direction = TransferDirection::kHostToCamera,
       .request = 0x11,
       .status = TransferStatus::kGone,
       .data = std::vector<uint8_t>{}});

  std::string error;
  auto back = ConvertUsbmon(ExportUsbmon(trace, {}), {}, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->partial, 0u);
  std::vector<std::string> expected = Described(trace);
  // Index 1 is the kFind event.
  expected.erase(expected.begin() + 1);  // the look for the camera is not on the bus
  EXPECT_EQ(Described(back->trace), expected);
  // Index 2 is the 65536-byte bulk write, because the find event is gone from the converted trace;
  // its hash must match the whole buffer, not the first 32 bytes.
  EXPECT_EQ(back->trace.events[2].sha256, Sha256Of(big));
}

}  // namespace
}  // namespace ostrel::trace
