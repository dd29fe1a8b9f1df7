/*
 * Checks the ISP protocol layer against the fixture's simulated camera. Each test drives the
 * primitives through an IspContext and then checks what the camera recorded: the requests with
 * their data, its memory, the clock's pauses and started timers, the log lines and the dialog
 * boxes. Faults and config changes set through UpdateFaults and UpdateConfig make the camera
 * stall, send short replies, hang or leave the bus, and each test pins the result code that comes
 * back. Table tests that need clean counters build a fresh IspFixture per case, so requests,
 * sleeps and log lines from one case never reach the next.
 */
#include "flasher/usb/isp_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "testing/isp_fixture.h"

namespace ostrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = CameraRequest::Kind;
using ms = std::chrono::milliseconds;

// The IspFixture base supplies camera, clock, dialogs, watchdog, sizes and ctx as members. The
// tests rely on ctx seeing later changes to sizes.chunk and ctx.progress, so changing them affects
// every call that follows in the same test.
class IspProtocolTest : public ::testing::Test, public testing_support::IspFixture {
 protected:
  // Keeps the recorded order and drops every other kind, so tests of bulk reads can ignore the
  // control setup sent before them.
  std::vector<CameraRequest> OfKind(Kind kind) {
    std::vector<CameraRequest> picked;
    for (auto& r : camera.Requests()) {
      if (r.kind == kind) picked.push_back(r);
    }
    return picked;
  }
  // Byte i is (i*13+1) mod 256, so Pattern(3) is {1, 14, 27}. Because 13 is odd, the sequence
  // repeats only every 256 bytes, so a chunk that is shifted, repeated or dropped changes the
  // compared bytes.
  static std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    return bytes;
  }
};

// Each primitive sends exactly its row of the command table, data little-endian.
TEST_F(IspProtocolTest, EveryPrimitiveSendsItsRequestsExactly) {
  // prepare runs after Plug and before ClearRequests, so any requests it sends are left out of the
  // comparison with expected.
  struct Case {
    const char* name;
    std::function<int(IspContext&)> run;
    std::vector<CameraRequest> expected;
    std::function<void()> prepare = nullptr;
  };
  // These buffers are captured by reference in the lambdas below, so they must outlive the case
  // table.
  std::array<uint8_t, 8> v8{};
  std::array<uint8_t, 6> v6{};
  std::array<uint8_t, 8> info{};
  uint8_t flag = 0;
  const std::vector<uint8_t> ten = Pattern(10);
  std::vector<uint8_t> sink(10);
  // The In and Out arguments follow the IspRead and IspWrite order: request, index, value, then
  // the reply length or the data bytes. BulkOut and BulkIn carry only a byte count.
  const Case cases[] = {
      {"GetIspState",
       [&](IspContext& c) {
         IspStateReply reply;
         return GetIspState(c, reply);
       },
       {In(0x70, 0, 0, 5)}},
      {"GetReadInfo",
       [&](IspContext& c) { return IspRead(c, kReqGetReadInfo, kReadInfoIndex, 0, info); },
       {In(0x79, 11, 0, 8)}},
      {"GetStorageFlag",
       [&](IspContext& c) { return GetStorageFlag(c, flag); },
       {In(0x21, 4, 0, 2)}},
      {"GetFwVersion", [&](IspContext& c) { return GetFwVersion(c, v8); }, {In(0x20, 1, 0, 8)}},
      {"GetCustomerVersion",
       [&](IspContext& c) { return GetCustomerVersion(c, v6); },
       {In(0x20, 2, 0, 6)}},
      {"SetRomAddress",
       [&](IspContext& c) {
         // 0x1A2B3C4D goes out low byte first: 4D 3C 2B 1A.
         return IspWrite(c, kReqSetRomAddress, 0, 0, RomAddressData(0x1A2B3C4D));
       },
       {Out(0x71, 0, 0, {0x4D, 0x3C, 0x2B, 0x1A})}},
      {"FirmwareSetup",
       [&](IspContext& c) {
         // Four little-endian words: DRAM, ROM and sector addresses, then the block count, whose 0
         // gives the four trailing zero bytes.
         return IspWrite(c, kReqTransferSetup, kFirmwareSetupIndex, 0,
                         FirmwareSetupData(0x11223344, 0x55667788, 0x99AABBCC, 0));
       },
       {Out(0xFD, 0x04F1, 0,
            {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0xCC, 0xBB, 0xAA, 0x99, 0, 0, 0, 0})},
       // A camera takes a firmware setup only for its own DRAM address.
       [&] { camera.UpdateConfig([](CameraConfig& x) { x.dram_address = 0x11223344; }); }},
      {"WriteSetup",
       [&](IspContext& c) { return IspCommand(c, kReqWriteSetup, 0, 0x1000); },
       {Out(0x10, 0, 0x1000)}},
      {"StartBurn",
       [&](IspContext& c) { return IspCommand(c, kReqStartBurn, 0, 0); },
       {Out(0x11, 0, 0)},
       [&] {
         // The camera burns only with an image at its DRAM address and a ROM address set.
         auto setup = camera.last_firmware_setup();
         // The camera keeps its state across cases, so this picks up the DRAM address set by the
         // FirmwareSetup case, 0x11223344. The config default is used only when no setup was
         // recorded.
         uint32_t dram = setup ? setup->dram_address : CameraConfig{}.dram_address;
         ASSERT_EQ(DownloadToDevice(ctx, ten, dram, 10), kIspOk);
         ASSERT_EQ(IspWrite(ctx, kReqSetRomAddress, 0, 0, RomAddressData(0x10000)), kIspOk);
       }},
      {"PrepareRead resources",
       [&](IspContext& c) { return IspCommand(c, kReqPrepareRead, kPrepareResourceImage, 0); },
       {Out(0x33, 1, 0)}},
      {"DownloadToDevice",
       [&](IspContext& c) { return DownloadToDevice(c, ten, 0x12345678, 10); },
       {Out(0xFD, 0x04F3, 0, {0x78, 0x56, 0x34, 0x12, 10, 0, 0, 0}), BulkOut(10)}},
      {"UploadFromDevice",
       [&](IspContext& c) { return UploadFromDevice(c, 10, 0x12345678, sink); },
       {Out(0xFD, 0x04F2, 0, {0x78, 0x56, 0x34, 0x12, 10, 0, 0, 0}), BulkIn(10)}},
      {"PowerDown",
       [&](IspContext& c) { return IspCommand(c, kReqPowerDown, 0, 0); },
       {Out(0x34, 0, 0)}},
  };
  // Every case shares the test's own camera, which is plugged in again each time, so the memory
  // and setups of earlier cases stay in place for later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    camera.Plug();
    if (c.prepare) c.prepare();
    camera.ClearRequests();
    // A case passes only if the result is 0 and the requests match the table row exactly, in
    // count, order and data.
    EXPECT_EQ(c.run(ctx), kIspOk);
    EXPECT_EQ(camera.Requests(), c.expected);
  }
}

// A separate transport with its own configured camera leaves the fixture's camera untouched. The
// context gets only the four references, so progress, sizes and poll_progress keep their defaults.
TEST_F(IspProtocolTest, RepliesAreDecodedLittleEndian) {
  SimulatorTransport other(clock);
  CameraConfig config;
  config.isp_state = 1;
  config.core_address = 0xCAFE1234;
  other.AddCamera(config);
  IspContext c{other, clock, dialogs, watchdog};
  std::array<uint8_t, kIspStateLength> reply{};
  ASSERT_EQ(IspRead(c, kReqGetIspState, 0, 0, reply), kIspOk);
  IspStateReply state = ParseIspState(reply);
  EXPECT_EQ(state.state, 1);
  EXPECT_EQ(state.core_address, 0xCAFE1234u);

  // The first four bytes read little-endian give the length 0x76543210; the last four give the
  // address 0x89ABCDEF.
  const uint8_t info[] = {0x10, 0x32, 0x54, 0x76, 0xEF, 0xCD, 0xAB, 0x89};
  ReadInfo read = ParseReadInfo(info);
  EXPECT_EQ(read.length, 0x76543210u);
  EXPECT_EQ(read.address, 0x89ABCDEFu);
}

// The pieces of a bulk write and the pauses behind them.
TEST_F(IspProtocolTest, BulkWriteSplitsIntoChunksWithItsPauses) {
  // writes holds the expected bulk-out lengths and pauses the clock's sleeps. The cases show a
  // chunk of 4096: 3*4096+5 = 12293 goes out as three full pieces and 5, with 500 ms after the
  // first and 1 ms after the second and third. The single 4096 piece still gets its 500 ms. A
  // 100-byte piece and a zero total get no pause.
  struct Case {
    uint32_t total;
    std::vector<uint32_t> writes;
    std::vector<ms> pauses;
  } cases[] = {
      {0, {}, {}},
      {4096, {4096}, {ms(500)}},
      {4097, {4096, 1}, {ms(500)}},
      {3 * 4096 + 5, {4096, 4096, 4096, 5}, {ms(500), ms(1), ms(1)}},
      {100, {100}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    // A fresh fixture per case keeps sleeps and requests from adding up across cases.
    testing_support::IspFixture f;
    const std::vector<uint8_t> data = Pattern(c.total);
    ASSERT_EQ(DownloadToDevice(f.ctx, data, 0x4000, c.total), kIspOk);
    std::vector<uint32_t> writes;
    for (auto& r : f.camera.Requests()) {
      if (r.kind == Kind::kBulkOut) writes.push_back(r.length);
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(f.clock.sleeps(), c.pauses);
    // The bytes must land at the setup address unchanged; the zero case compares two empty
    // sequences.
    EXPECT_EQ(f.camera.Memory(0x4000), data);
  }
}

// With 64 KiB chunks, 150000 = 65536 + 65536 + 18928, and progress reports the running total after
// each piece.
TEST_F(IspProtocolTest, BulkWriteReportsProgressPerPiece) {
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  ctx.progress = [&](uint64_t done, uint64_t total) { seen.emplace_back(done, total); };
  sizes.chunk = 64 * 1024;
  const std::vector<uint8_t> data = Pattern(150000);
  ASSERT_EQ(DownloadToDevice(ctx, data, 0, 150000), kIspOk);
  EXPECT_THAT(seen, ElementsAre(std::pair<uint64_t, uint64_t>{65536, 150000},
                                std::pair<uint64_t, uint64_t>{131072, 150000},
                                std::pair<uint64_t, uint64_t>{150000, 150000}));
}

// 9000 bytes with 4096-byte chunks make three pieces. A camera that leaves after 5000 bytes fails
// the second piece, which gives the bulk-write code. A stalled 0xFD setup fails before any bulk
// transfer, which gives 22.
TEST_F(IspProtocolTest, BulkWriteFailuresGiveTheirCodes) {
  const std::vector<uint8_t> data = Pattern(9000);
  struct Case {
    const char* name;
    std::function<void(CameraFaults&)> fault;
    int expected;
  } cases[] = {
      {"write fails", [](CameraFaults& f) { f.bulk_write_fails = true; }, kIspBulkWriteFailed},
      {"short write", [](CameraFaults& f) { f.short_write = 100; }, kIspShortTransfer},
      {"leaves the bus", [](CameraFaults& f) { f.leave_bus_after = 5000; }, kIspBulkWriteFailed},
      {"setup stalls", [](CameraFaults& f) { f.failing_requests = {0xFD}; }, kIspControlFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::IspFixture f;
    f.camera.UpdateFaults(c.fault);
    EXPECT_EQ(DownloadToDevice(f.ctx, data, 0, 9000), c.expected);
  }
  // With no camera, a direct BulkWrite gives its own no-camera code. DownloadToDevice fails
  // earlier, at its control setup, and so returns 22.
  camera.Unplug();
  EXPECT_EQ(BulkWrite(ctx, 10, 4096, data), kIspNoCamera);
  EXPECT_EQ(DownloadToDevice(ctx, data, 0, 10), kIspControlFailed);
  camera.Plug();
  // Chunk 0, chunk 65537 (one past kMaxChunkSize) and 9001 bytes out of 9000 are refused with -1
  // before the camera is asked anything.
  EXPECT_EQ(BulkWrite(ctx, 10, 0, data), kIspFailed) << "chunk 0";
  EXPECT_EQ(BulkWrite(ctx, 10, kMaxChunkSize + 1, data), kIspFailed);
  EXPECT_EQ(BulkWrite(ctx, 9001, 4096, data), kIspFailed) << "more than the data holds";
  EXPECT_EQ(DownloadToDevice(ctx, data, 0, 9001), kIspFailed);
  // Empty because the unplugged calls never reached a camera and the bad arguments were refused
  // first; the loop's cases ran on their own fixtures.
  EXPECT_THAT(camera.Requests(), IsEmpty());
}

// 10000 bytes in 4096-byte chunks come back as 4096, 4096 and 10000 - 8192 = 1808.
TEST_F(IspProtocolTest, UploadReadsChunksBackIntoTheDestination) {
  sizes.chunk = 4096;
  const std::vector<uint8_t> data = Pattern(10000);
  ASSERT_EQ(DownloadToDevice(ctx, data, 0x8000, 10000), kIspOk);
  camera.ClearRequests();
  std::vector<uint8_t> back(10000);
  ASSERT_EQ(UploadFromDevice(ctx, 10000, 0x8000, back), kIspOk);
  EXPECT_EQ(back, data);
  EXPECT_THAT(OfKind(Kind::kBulkIn), ElementsAre(BulkIn(4096), BulkIn(4096), BulkIn(1808)));
  // After the upload the watchdog is disarmed and no timer is pending, so each chunk's timer was
  // dealt with before the call returned.
  EXPECT_FALSE(watchdog.armed());
  EXPECT_EQ(clock.pending(), 0u);
}

// The upload through a buffer of two chunks and a bit: the same transfers and reports as into
// a whole buffer, the bytes handed on in order whenever the next chunk would not fit.
TEST_F(IspProtocolTest, UploadThroughABufferHandsOnTheBytesAsTheyArrive) {
  // A 9000-byte buffer holds two 4096-byte chunks (8192), and a third would need 12288. So 8192
  // bytes are handed on before the third read, and the last 1808 after it.
  sizes.chunk = 4096;
  const std::vector<uint8_t> data = Pattern(10000);
  ASSERT_EQ(DownloadToDevice(ctx, data, 0x8000, 10000), kIspOk);
  camera.ClearRequests();
  std::vector<std::pair<uint64_t, uint64_t>> reports;
  ctx.progress = [&](uint64_t done, uint64_t total) { reports.emplace_back(done, total); };
  std::vector<uint8_t> buffer(9000);
  std::vector<uint8_t> back;
  std::vector<size_t> pieces;
  const auto keep = [&](std::span<const uint8_t> bytes) {
    // Without take_turns, every delivery starts at the front of the buffer.
    EXPECT_EQ(bytes.data(), buffer.data());
    back.insert(back.end(), bytes.begin(), bytes.end());
    pieces.push_back(bytes.size());
    return true;
  };
  ASSERT_EQ(UploadFromDevice(ctx, 10000, 0x8000, buffer, keep), kIspOk);
  EXPECT_EQ(back, data);
  EXPECT_THAT(pieces, ElementsAre(8192, 1808));
  EXPECT_THAT(OfKind(Kind::kBulkIn), ElementsAre(BulkIn(4096), BulkIn(4096), BulkIn(1808)));
  EXPECT_THAT(reports, ElementsAre(std::pair<uint64_t, uint64_t>{4096, 10000},
                                   std::pair<uint64_t, uint64_t>{8192, 10000},
                                   std::pair<uint64_t, uint64_t>{10000, 10000}));

  // A refused delivery ends the upload at once with the file error.
  camera.ClearRequests();
  // The first delivery, after two chunks, is refused: the third read never happens, the result is
  // 2, and the watchdog ends disarmed.
  int deliveries = 0;
  const auto refuse = [&](std::span<const uint8_t>) {
    ++deliveries;
    return false;
  };
  EXPECT_EQ(UploadFromDevice(ctx, 10000, 0x8000, buffer, refuse), kIspFileError);
  EXPECT_EQ(deliveries, 1);
  EXPECT_THAT(OfKind(Kind::kBulkIn), ElementsAre(BulkIn(4096), BulkIn(4096)));
  EXPECT_FALSE(watchdog.armed());

  // A buffer that cannot take one chunk is refused before any request.
  camera.ClearRequests();
  // 4095 bytes is one short of a chunk, so the call gives -1 before the setup request.
  std::vector<uint8_t> small(4095);
  EXPECT_EQ(UploadFromDevice(ctx, 10000, 0x8000, small, keep), kIspFailed);
  EXPECT_THAT(camera.Requests(), IsEmpty());
}

// Halves taking turns: each piece comes from the other half, and the piece handed on last is
// left alone while the next one fills, so another thread may still be writing it out.
TEST_F(IspProtocolTest, UploadTakingTurnsLeavesTheLastPieceAloneUntilTheNextIsHandedOn) {
  // 30000 bytes are seven 4096-byte chunks (28672) and 1328. Each 9000-byte half takes two chunks,
  // so the pieces are 8192, 8192 and 8192 from alternate halves, then 4096 + 1328 = 5424 from the
  // second half, which gives four deliveries.
  sizes.chunk = 4096;
  const std::vector<uint8_t> data = Pattern(30000);
  ASSERT_EQ(DownloadToDevice(ctx, data, 0x8000, 30000), kIspOk);
  camera.ClearRequests();
  std::vector<uint8_t> buffer(2 * 9000);
  std::vector<uint8_t> back;
  std::vector<const uint8_t*> starts;
  std::span<const uint8_t> last;
  std::vector<uint8_t> last_copy;
  // On the first call last is empty, so the check passes trivially. Later calls prove the earlier
  // piece was not overwritten while the next one filled.
  const auto keep = [&](std::span<const uint8_t> bytes) {
    // The piece before this one is as it was handed on.
    EXPECT_TRUE(std::equal(last.begin(), last.end(), last_copy.begin(), last_copy.end()));
    starts.push_back(bytes.data());
    back.insert(back.end(), bytes.begin(), bytes.end());
    last = bytes;
    last_copy.assign(bytes.begin(), bytes.end());
    return true;
  };
  ASSERT_EQ(UploadFromDevice(ctx, 30000, 0x8000, buffer, keep, /*take_turns=*/true), kIspOk);
  EXPECT_EQ(back, data);
  const uint8_t* first = buffer.data();
  const uint8_t* second = buffer.data() + 9000;
  EXPECT_THAT(starts, ElementsAre(first, second, first, second));
  EXPECT_EQ(OfKind(Kind::kBulkIn).size(), 8u);  // 7 whole chunks and the rest, as ever

  // Halves that cannot take a chunk each are refused before any request.
  camera.ClearRequests();
  // 8190 bytes split into halves of 4095, each one short of a chunk, so the call gives -1 before
  // any request.
  std::vector<uint8_t> small(2 * 4096 - 2);
  EXPECT_EQ(UploadFromDevice(ctx, 30000, 0x8000, small, keep, true), kIspFailed);
  EXPECT_THAT(camera.Requests(), IsEmpty());
}

// Length 0, an empty destination, and 0xFFFFFFF0 against 16 bytes are all refused with -1 and no
// request.
TEST_F(IspProtocolTest, UploadRefusesWhatItCannotHoldBeforeAnyRequest) {
  std::vector<uint8_t> small(16);
  EXPECT_EQ(UploadFromDevice(ctx, 0, 0, small), kIspFailed);
  EXPECT_EQ(UploadFromDevice(ctx, 16, 0, {}), kIspFailed);
  // A length the camera reported far beyond reason never becomes a read past the buffer.
  EXPECT_EQ(UploadFromDevice(ctx, 0xFFFFFFF0u, 0, small), kIspFailed);
  EXPECT_THAT(camera.Requests(), IsEmpty());
}

// No camera and a stalled setup both fail at the UploadSetup control step with 22. A 10-byte short
// read gives the short-transfer code. A camera leaving after 5000 bytes of the 9000 gives the
// bulk-read code.
TEST_F(IspProtocolTest, UploadFailuresGiveTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(SimulatedCamera&)> fault;
    int expected;
  } cases[] = {
      {"no camera", [](SimulatedCamera& c) { c.Unplug(); }, kIspControlFailed},
      {"setup stalls",
       [](SimulatedCamera& c) { c.UpdateFaults([](CameraFaults& f) { f.control_fails = true; }); },
       kIspControlFailed},
      {"short read",
       [](SimulatedCamera& c) { c.UpdateFaults([](CameraFaults& f) { f.short_read = 10; }); },
       kIspShortTransfer},
      {"leaves the bus",
       [](SimulatedCamera& c) {
         c.UpdateFaults([](CameraFaults& f) { f.leave_bus_after = 5000; });
       },
       kIspBulkReadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::IspFixture f;
    c.fault(f.camera);
    std::vector<uint8_t> back(9000);
    EXPECT_EQ(UploadFromDevice(f.ctx, 9000, 0, back), c.expected);
    // The watchdog ends disarmed on every failure path as well.
    EXPECT_FALSE(f.watchdog.armed());
  }
}

// A hanging chunk shows the box once and the read goes on; two hangs, two boxes.
TEST_F(IspProtocolTest, TheWatchdogWarnsOncePerHangingRead) {
  // Three 4096-byte chunks; the first two hang for 12 s. Expiry disarms the watchdog and only the
  // next chunk re-arms it, so each hanging chunk yields exactly one box at 5 s, not two.
  sizes.chunk = 4096;
  const std::vector<uint8_t> data = Pattern(3 * 4096);
  ASSERT_EQ(DownloadToDevice(ctx, data, 0, static_cast<uint32_t>(data.size())), kIspOk);
  camera.UpdateFaults([](CameraFaults& f) {
    f.hanging_reads = 2;
    f.read_hang = ms(12000);  // long enough for the watchdog to come due twice over
  });
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(UploadFromDevice(ctx, static_cast<uint32_t>(back.size()), 0, back), kIspOk);
  EXPECT_EQ(back, data);
  auto boxes = dialogs.dialogs.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (auto& box : boxes) {
    EXPECT_EQ(box.title, "Corvane ISP");
    // The box text is "Error ", the code, a newline, the code's text and a newline.
    EXPECT_EQ(box.text, "Error 27\nBulk READFILE Time Out error.\n");
    EXPECT_EQ(box.icon, platform::Icon::kError);
    EXPECT_EQ(box.buttons, platform::Buttons::kOk);
  }
  // One timer starts per chunk, whether or not the chunk hangs.
  EXPECT_EQ(clock.started(), 3) << "one watchdog per chunk";

  // A read slower than usual but within the watchdog's time shows nothing.
  dialogs.dialogs.Clear();
  // 4999 ms stays one millisecond under kReadWatchdogTime, so the timer is disarmed before it is
  // due.
  camera.UpdateFaults([](CameraFaults& f) {
    f.hanging_reads = 1;
    f.read_hang = ms(4999);
  });
  EXPECT_EQ(UploadFromDevice(ctx, 4096, 0, back), kIspOk);
  EXPECT_THAT(dialogs.dialogs.boxes(), IsEmpty());
}

// The second Arm is ignored, so only one timer starts and the box shows code 27, not 99. The box
// appears exactly at 5000 ms: nothing at 4999, then one more millisecond.
TEST_F(IspProtocolTest, ReadWatchdogArmsOnceAndDisarmsForGood) {
  watchdog.Arm(ms(5000), 27);
  watchdog.Arm(ms(10), 99);  // ignored while armed
  EXPECT_EQ(clock.started(), 1);
  clock.AdvanceAndRun(ms(4999));
  EXPECT_THAT(dialogs.dialogs.boxes(), IsEmpty());
  clock.AdvanceAndRun(ms(1));
  ASSERT_EQ(dialogs.dialogs.boxes().size(), 1u);
  EXPECT_EQ(dialogs.dialogs.LastText(), "Error 27\nBulk READFILE Time Out error.\n");
  EXPECT_FALSE(watchdog.armed());

  // Disarming before expiry stops the box: 10 s later the count is still one.
  watchdog.Arm(ms(5000), 27);
  watchdog.Disarm();
  clock.AdvanceAndRun(ms(10000));
  EXPECT_EQ(dialogs.dialogs.boxes().size(), 1u);
  watchdog.Disarm();  // harmless when not armed
}

// IspErrorBox appends the extra text after the code's text. Code 22 has no text, so its second
// line is empty.
TEST_F(IspProtocolTest, ErrorBoxTextsByCode) {
  struct Case {
    int code;
    const char* extra;
    const char* text;
  } cases[] = {
      {0, "", "Error 0\nThe operation completed successfully.\n"},
      {301, "x", "Error 301\nThe ISP timeout.\nx"},
      {27, "", "Error 27\nBulk READFILE Time Out error.\n"},
      {22, "", "Error 22\n\n"},
  };
  for (const Case& c : cases) {
    IspErrorBox(dialogs, c.code, c.extra);
    EXPECT_EQ(dialogs.dialogs.LastText(), c.text);
  }
}

// WaitIspDone sleeps before each poll, so the sleeps equal the polls, each kBurnPollMs. Count 0
// polls nothing and times out. A done byte of 2 ends the wait after a single poll with the timeout
// code. With a 12 s burn, the polls at 5, 10 and 15 s find it done on the third.
TEST_F(IspProtocolTest, WaitIspDoneCountsPollsAndPauses) {
  struct Case {
    const char* name;
    uint32_t count;
    std::function<void(CameraFaults&)> fault;
    int expected;
    size_t polls;
  } cases[] = {
      {"never done, count 3", 3, [](CameraFaults& f) { f.never_done = true; }, kIspDoneTimeout, 3},
      {"count 0", 0, [](CameraFaults&) {}, kIspDoneTimeout, 0},
      {"done byte 2", 30, [](CameraFaults& f) { f.done_byte = 2; }, kIspDoneTimeout, 1},
      {"done after the burn", 30, [](CameraFaults&) {}, kIspOk, 3},  // 12 s burn, 5 s polls
      {"poll stalls", 30, [](CameraFaults& f) { f.failing_requests = {0x21}; }, kIspControlFailed,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::IspFixture f;
    // Each case starts a burn on a fresh fixture, then clears requests so only the polls are
    // counted.
    ASSERT_EQ(f.StartBurn(), kIspOk);
    f.camera.ClearRequests();
    f.camera.UpdateFaults(c.fault);
    EXPECT_EQ(WaitIspDone(f.ctx, kBurnPollMs, c.count), c.expected);
    EXPECT_EQ(f.camera.Requests(), std::vector<CameraRequest>(c.polls, In(0x21, 4, 0, 2)));
    EXPECT_EQ(f.clock.sleeps(), std::vector<ms>(c.polls, ms(kBurnPollMs)));
  }
}

// The flag starts at 7 to show the call overwrites it. The default camera reports storage as 1,
// and no_storage as 0.
TEST_F(IspProtocolTest, StorageFlagIsByteOneOfTheStatus) {
  uint8_t flag = 7;
  ASSERT_EQ(GetStorageFlag(ctx, flag), kIspOk);
  EXPECT_EQ(flag, 1);
  camera.UpdateFaults([](CameraFaults& f) { f.no_storage = true; });
  ASSERT_EQ(GetStorageFlag(ctx, flag), kIspOk);
  EXPECT_EQ(flag, 0);
  camera.UpdateFaults([](CameraFaults& f) { f.control_fails = true; });
  EXPECT_EQ(GetStorageFlag(ctx, flag), kIspControlFailed);
}

// A strict camera whose first byte is below two sends that byte alone and the next four one at a
// time; the bytes it never sends read 0.
TEST_F(IspProtocolTest, ApVersionAsksByteByByteOnlyWhenTheFirstByteIsBelowTwo) {
  // In both modes a first byte of 0 or 1 brings four further one-byte requests with values 1 to 4.
  // Only the strict camera leaves bytes 5 to 7 at 0; the kind camera's first reply already held
  // all eight bytes.
  for (CameraMode mode : {CameraMode::kStrict, CameraMode::kKind})
    for (uint8_t first : std::initializer_list<uint8_t>{0, 1, 2, 0xFF}) {
      SCOPED_TRACE(std::string(CameraModeName(mode)) + " " + std::to_string(first));
      testing_support::IspFixture f;
      f.camera.UpdateConfig([&](CameraConfig& c) {
        c.mode = mode;
        c.ap_version = {first, 11, 12, 13, 14, 15, 16, 17};
      });
      std::array<uint8_t, 8> out{};
      ASSERT_EQ(GetApVersion(f.ctx, out), kIspOk);
      if (mode == CameraMode::kStrict && first <= 1) {
        EXPECT_EQ(out, (std::array<uint8_t, 8>{first, 11, 12, 13, 14, 0, 0, 0}));
      } else {
        EXPECT_EQ(out, (std::array<uint8_t, 8>{first, 11, 12, 13, 14, 15, 16, 17}));
      }
      std::vector<CameraRequest> expected = {In(0x20, 0, 0, 8)};
      if (first <= 1) {
        for (uint16_t k = 1; k <= 4; ++k) expected.push_back(In(0x20, 0, k, 1));
      }
      EXPECT_EQ(f.camera.Requests(), expected);
    }
}

// Only the first four bytes of each version are printed, as unsigned decimals (0xFF as 255, 0x80
// as 128). The log is cleared once first, which removes "old line".
TEST_F(IspProtocolTest, VersionCheckWritesThreeLinesAsUnsignedNumbers) {
  camera.UpdateConfig([](CameraConfig& c) {
    c.ap_version = {0xFF, 1, 2, 3, 9, 9, 9, 9};
    c.fw_version = {4, 0xFF, 6, 7, 9, 9, 9, 9};
    c.customer_version = {8, 9, 0x80, 0xFF, 9, 9};
  });
  dialogs.AddLog("old line");
  VersionCheck(ctx, dialogs);
  EXPECT_THAT(dialogs.log(),
              ElementsAre("AP Version(255,1,2,3)", "F/W Version(4,255,6,7) [Corvane]",
                          "F/W Version(8,9,128,255) [Customer]"));
  EXPECT_EQ(dialogs.clears(), 1);

  // A failed or absent camera stops the check at the AP query with a single line; the later
  // versions are not asked for.
  camera.UpdateFaults([](CameraFaults& f) { f.control_fails = true; });
  VersionCheck(ctx, dialogs);
  EXPECT_THAT(dialogs.log(), ElementsAre("Get AP Version Failed!"));
  camera.Unplug();
  VersionCheck(ctx, dialogs);
  EXPECT_THAT(dialogs.log(), ElementsAre("Get AP Version Failed!"));
}

// Replies shorter than a read needs must not pass for whole ones; any byte values are taken as
// data. The wait for the done flag reads its first byte alone.
TEST_F(IspProtocolTest, ShortRepliesFailWithALogLine) {
  // Limits of 0, 1 and 4 all fall short of the 5 bytes a plain IspRead needs. WaitIspDone needs
  // only the first byte: with at least one byte it runs all five polls, and with no burn started
  // it times out; with none it gives 22.
  for (size_t limit : {0, 1, 4}) {
    SCOPED_TRACE(limit);
    testing_support::IspFixture f;
    f.camera.UpdateConfig([](CameraConfig& c) { c.mode = CameraMode::kKind; });
    f.camera.UpdateFaults([&](CameraFaults& x) { x.control_reply_limit = limit; });
    std::array<uint8_t, kIspStateLength> reply{};
    EXPECT_EQ(IspRead(f.ctx, kReqGetIspState, 0, 0, reply), kIspControlFailed);
    EXPECT_THAT(
        f.dialogs.log(),
        ElementsAre("Short reply to request 0x70: " + std::to_string(limit) + " of 5 bytes"));
    EXPECT_EQ(WaitIspDone(f.ctx, 1000, 5), limit >= 1 ? kIspDoneTimeout : kIspControlFailed);
  }
}

// A reply need hold only the bytes its step reads: the state byte unless the state names a core
// address, the done byte for the wait but both bytes for the storage flag, the four shown bytes
// of a version. One that lacks such a byte is refused with a line naming the request and both
// lengths.
TEST_F(IspProtocolTest, RepliesAreTakenWhenTheyHoldTheBytesTheStepReads) {
  // Each case gets its own transport and camera so the state byte can be set before the reply is
  // cut. State 1 needs all five bytes and state 3 only one. The storage flag needs two bytes, the
  // customer version four.
  struct Case {
    const char* name;
    uint8_t state;
    size_t limit;
    std::function<int(IspContext&)> step;
    int result;
    const char* line;  // nullptr: no line
  } cases[] = {
      {"state 3 alone", 3, 1,
       [](IspContext& c) {
         IspStateReply r;
         return GetIspState(c, r);
       },
       kIspOk, nullptr},
      {"state 1 without its core address", 1, 1,
       [](IspContext& c) {
         IspStateReply r;
         return GetIspState(c, r);
       },
       kIspControlFailed, "Short reply to request 0x70: 1 of 5 bytes"},
      {"no state at all", 0, 0,
       [](IspContext& c) {
         IspStateReply r;
         return GetIspState(c, r);
       },
       kIspControlFailed, "Short reply to request 0x70: 0 of 1 bytes"},
      {"done byte alone for the wait", 3, 1, [](IspContext& c) { return WaitIspDone(c, 1000, 2); },
       kIspDoneTimeout, nullptr},
      {"done byte alone for the storage flag", 3, 1,
       [](IspContext& c) {
         uint8_t flag = 0;
         return GetStorageFlag(c, flag);
       },
       kIspControlFailed, "Short reply to request 0x21: 1 of 2 bytes"},
      {"four bytes of the firmware version", 3, 4,
       [](IspContext& c) {
         std::array<uint8_t, 8> v{};
         return GetFwVersion(c, v);
       },
       kIspOk, nullptr},
      {"three bytes of the customer version", 3, 3,
       [](IspContext& c) {
         std::array<uint8_t, 6> v{};
         return GetCustomerVersion(c, v);
       },
       kIspControlFailed, "Short reply to request 0x20: 3 of 4 bytes"},
      {"AP version of two and more needs four", 3, 1,
       [](IspContext& c) {
         std::array<uint8_t, 8> v{};
         return GetApVersion(c, v);
       },
       kIspControlFailed, "Short reply to request 0x20: 1 of 4 bytes"},
  };
  for (const auto& c : cases) {
    testing_support::IspFixture f;
    CameraConfig config;
    config.isp_state = c.state;
    SimulatorTransport sim(f.clock);
    sim.AddCamera(config).UpdateFaults([&](CameraFaults& x) { x.control_reply_limit = c.limit; });
    // Logging goes to the fresh fixture's dialogs, so the log starts empty and holds only this
    // step's line.
    IspContext step_ctx{sim, f.clock, f.dialogs, f.watchdog};
    EXPECT_EQ(c.step(step_ctx), c.result) << c.name;
    EXPECT_EQ(f.dialogs.log(),
              c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{})
        << c.name;
  }
}

// The bytes {00, 10, 00, 00} read little-endian give 0x1000 for every state byte, so ParseIspState
// always decodes the address; only GetIspState decides whether it is needed.
TEST_F(IspProtocolTest, EveryIspStateByteIsReportedAsIs) {
  for (int s = 0; s <= 255; ++s) {
    const uint8_t reply[kIspStateLength] = {static_cast<uint8_t>(s), 0x00, 0x10, 0x00, 0x00};
    IspStateReply parsed = ParseIspState(reply);
    ASSERT_EQ(parsed.state, s);
    ASSERT_EQ(parsed.core_address, 0x1000u);
  }
}

// With no camera, the read, the command and the write all give 22.
TEST_F(IspProtocolTest, ControlFailuresAllBecome22) {
  std::array<uint8_t, 8> out{};
  camera.Unplug();
  EXPECT_EQ(IspRead(ctx, kReqGetVersion, 1, 0, out), kIspControlFailed);
  EXPECT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspControlFailed);
  EXPECT_EQ(IspWrite(ctx, kReqSetRomAddress, 0, 0, RomAddressData(1)), kIspControlFailed);
  camera.Plug();
  // Only GetVersion stalls: the firmware query fails while the fixture's StartBurn, which uses
  // other requests, still succeeds.
  camera.UpdateFaults([](CameraFaults& f) { f.failing_requests = {kReqGetVersion}; });
  EXPECT_EQ(GetFwVersion(ctx, out), kIspControlFailed);
  EXPECT_EQ(StartBurn(), kIspOk);
}

}  // namespace
}  // namespace ostrel
