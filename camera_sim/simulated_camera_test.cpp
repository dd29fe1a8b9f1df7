/*
 * Tests the simulated camera by driving it with the flasher's ISP calls over a SimulatorTransport,
 * as the flasher itself would. The fixture supplies a camera, its transport, a fake clock and an
 * IspContext, and the helpers below chain the calls of a burn and of a read-back. Time-driven
 * events only happen when a test advances the clock and then calls the transport's Service, so
 * each test does both before it checks a restart. A test that needs a camera with another
 * configuration builds its own fixture, or its own transport and context on the shared clock.
 */
#include "camera_sim/simulated_camera.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/isp_fixture.h"
#include "testing/raw_dump_builder.h"

namespace ostrel {
namespace {

using ms = std::chrono::milliseconds;

class SimulatedCameraTest : public ::testing::Test, public testing_support::IspFixture {
 protected:
  // kParam, kCore and kDram equal CameraConfig's default param_address, core_address and
  // dram_address, so a default camera accepts what lands there; kRom is simply the ROM address
  // these tests burn to.
  static constexpr uint32_t kParam = 0x1000, kCore = 0x20000, kDram = 0x400000, kRom = 0x10000;
  // The first stage of a burn: parameter file and core where given, then the firmware setup and
  // its blocks.
  int FirstStage(const std::vector<uint8_t>& image, std::optional<size_t> param = 300,
                 std::optional<size_t> core = 5000, uint32_t core_at = kCore,
                 IspContext* context = nullptr) {
    // With no context given, the fixture's own is used; passing one drives a camera that sits on
    // another transport.
    IspContext& c = context ? *context : ctx;
    if (param) {
      // Each step returns the first non-zero result, so a failed download ends the stage before
      // the next request is sent. The parameter file's bytes use seed 1 so they can be told apart
      // from the core's.
      if (int r = DownloadToDevice(c, Image(*param, 1), kParam, static_cast<uint32_t>(*param))) {
        return r;
      }
    }
    if (core) {
      // The core uses seed 2, and `core_at` lets a case put it somewhere other than the core
      // address.
      if (int r = DownloadToDevice(c, Image(*core, 2), core_at, static_cast<uint32_t>(*core))) {
        return r;
      }
    }
    // The block count is in the camera's default 256-byte firmware blocks: a 1024-byte image gives
    // 4 blocks.
    const uint32_t blocks = static_cast<uint32_t>(image.size() / 256);
    if (int r = IspWrite(c, kReqTransferSetup, kFirmwareSetupIndex, 0,
                         FirmwareSetupData(kDram, kRom, 0x10, blocks))) {
      return r;
    }
    // Sends the announced image after the setup. For a camera not yet in its core, this finished
    // transfer is what sends it into its restart, which the tests then wait out.
    return BulkWrite(c, static_cast<uint32_t>(image.size()), 64 * 1024, image);
  }
  // The second stage: ROM address, burn, done flag.
  int Commit(uint32_t rom = kRom) {
    // The ROM address has to come first, because the camera refuses StartBurn without one set
    // since its last burn. The wait then polls the done flag at most 30 times.
    if (int r = IspWrite(ctx, kReqSetRomAddress, 0, 0, RomAddressData(rom))) return r;
    if (int r = IspCommand(ctx, kReqStartBurn, 0, 0)) return r;
    return WaitIspDone(ctx, kBurnPollMs, 30);
  }
  // Follows the read-out flow: prepare, wait for the done flag, ask where and how long the image
  // is, then upload it from that address.
  std::vector<uint8_t> ReadBack(uint16_t kind, uint32_t* reported = nullptr) {
    EXPECT_EQ(IspCommand(ctx, kReqPrepareRead, kind, 0), kIspOk);
    EXPECT_EQ(WaitIspDone(ctx, kReadPollMs, 30), kIspOk);
    std::array<uint8_t, kReadInfoLength> reply{};
    EXPECT_EQ(IspRead(ctx, kReqGetReadInfo, kReadInfoIndex, 0, reply), kIspOk);
    ReadInfo info = ParseReadInfo(reply);
    if (reported) *reported = info.length;
    // A reported length of zero or above kMaxReadLength yields an empty result instead of an
    // allocation of that size; the reported-length fault test relies on this.
    if (info.length == 0 || info.length > kMaxReadLength) return {};
    std::vector<uint8_t> data(info.length);
    EXPECT_EQ(UploadFromDevice(ctx, info.length, info.address, data), kIspOk);
    return data;
  }
  static std::vector<uint8_t> Image(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    // Byte i is the low byte of i XOR seed, so seed 1 starts 1, 0, 3, 2 and each seed gives a
    // recognisably different buffer.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i ^ seed);
    return bytes;
  }
  static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
  // A BRN firmware and the raw dump it is read back as, block fill after it.
  static std::vector<uint8_t> Firmware(std::string* raw = nullptr) {
    auto parts = brn_fixture::SmallDump();
    // Two zero bytes stand in for both trailers, so the expected raw dump and the BRN built from
    // the same parts agree.
    parts.trailer1 = parts.trailer2 = std::string(2, '\0');
    if (raw) *raw = brn_fixture::BuildRawDump(parts);
    std::vector<uint8_t> brn = Bytes(brn_fixture::BuildExpectedBrn(parts, 256));
    // Pads with zeros to a whole number of 256-byte blocks, as a burnt image is stored (a 700-byte
    // BRN becomes 768 bytes).
    brn.resize((brn.size() + 255) / 256 * 256, 0);
    return brn;
  }
};

TEST_F(SimulatedCameraTest, ReportsIspStateAndCoreAddressAsConfigured) {
  // Both 3 and 200 are above 2 and so count as a running core. Only states 1 and 2 report the core
  // address; the others read it back as zero.
  for (uint8_t state : std::initializer_list<uint8_t>{0, 1, 2, 3, 200}) {
    // Each state needs a fresh transport and camera, because the camera takes its ISP state from
    // the config it is added with.
    testing_support::IspFixture f;
    SimulatorTransport t(f.clock);
    CameraConfig config;
    config.isp_state = state;
    config.core_address = 0x00ABCDEF;
    t.AddCamera(config);
    IspContext c{t, f.clock, f.dialogs, f.watchdog};
    IspStateReply parsed;
    ASSERT_EQ(GetIspState(c, parsed), kIspOk);
    EXPECT_EQ(parsed.state, state);
    EXPECT_EQ(parsed.core_address, state == 1 || state == 2 ? 0x00ABCDEFu : 0u);
  }
}

TEST_F(SimulatedCameraTest, RestartsIntoItsCoreAfterTheFirmwareAndAnnouncesItsReturn) {
  // The kind camera takes its time; the strict one has its own test below.
  camera.UpdateConfig([](CameraConfig& c) { c.mode = CameraMode::kKind; });
  int notices = 0;
  auto subscription = transport.WatchArrivals([&] { ++notices; });
  const std::vector<uint8_t> image = Image(1024, 0x5A);
  ASSERT_EQ(FirstStage(image), kIspOk);
  EXPECT_EQ(camera.Memory(kDram), image);
  EXPECT_EQ(camera.Memory(kCore), Image(5000, 2));
  EXPECT_EQ(camera.Memory(kParam), Image(300, 1));
  EXPECT_FALSE(transport.FindCamera().has_value()) << "off the bus while restarting";

  // One millisecond before the restart time is up the camera is still away; the next millisecond
  // makes it due.
  clock.AdvanceAndRun(ms(2999));
  transport.Service();
  EXPECT_EQ(notices, 0);
  clock.AdvanceAndRun(ms(1));
  transport.Service();
  // The second Service must not announce the arrival again, so there is exactly one notice.
  transport.Service();
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(camera.isp_state(), 3);

  std::array<uint8_t, 8> isp{};
  ASSERT_EQ(GetFwVersion(ctx, isp), kIspOk);
  EXPECT_EQ(isp, (std::array<uint8_t, 8>{3, 2, 1, 0, 0, 0, 0, 0})) << "the core's version";

  // With the core running, a further firmware setup does not restart the camera.
  ASSERT_EQ(FirstStage(image, std::nullopt, std::nullopt), kIspOk);
  EXPECT_TRUE(transport.FindCamera().has_value());
}

// Where its contract is silent the strict camera goes the worst way and the kind one does not:
// it is back from its restart before anyone can watch for it, a read-out is made at the DRAM
// address over the image received there and reads that image instead of the storage, the done
// byte of a finished burn still stands when a read starts, and the state comes without the core
// address it does not use.
TEST_F(SimulatedCameraTest, StrictCameraGoesTheWorstWayWhereItsContractIsSilent) {
  // Each mode gets its own fixture, so the camera's memory, storage and done byte start fresh.
  for (CameraMode mode : {CameraMode::kStrict, CameraMode::kKind}) {
    SCOPED_TRACE(CameraModeName(mode));
    const bool strict = mode == CameraMode::kStrict;
    testing_support::IspFixture f;
    f.sizes = kChipSizes;
    std::string raw;
    const std::vector<uint8_t> brn = Firmware(&raw);
    const std::vector<uint8_t> factory = Image(512, 0x77);
    f.camera.UpdateConfig([&](CameraConfig& c) {
      c.mode = mode;
      c.factory_firmware = factory;
    });
    int notices = 0;
    ASSERT_EQ(FirstStage(Image(256, 0), 300, 5000, kCore, &f.ctx), kIspOk);
    // The watch is registered only after the first stage, so the strict camera's immediate return
    // is missed, while the kind camera's arrives 3000 ms later and is seen.
    auto subscription = f.transport.WatchArrivals([&] { ++notices; });
    EXPECT_EQ(f.transport.FindCamera().has_value(), strict) << "back before the watch";
    f.clock.AdvanceAndRun(ms(3000));
    f.transport.Service();
    EXPECT_EQ(notices, strict ? 0 : 1);
    EXPECT_EQ(f.camera.isp_state(), 3);

    size_t received = 0;
    std::array<uint8_t, kIspStateLength> state{};
    ASSERT_EQ(IspRead(f.ctx, kReqGetIspState, 0, 0, state, 1, &received), kIspOk);
    // In state 3 the strict camera answers with the state byte alone; the kind one sends five
    // bytes.
    EXPECT_EQ(received, strict ? 1u : 5u);

    // A firmware image received but not burnt, then a read-out.
    ASSERT_EQ(DownloadToDevice(f.ctx, brn, kDram, static_cast<uint32_t>(brn.size())), kIspOk);
    ASSERT_EQ(IspCommand(f.ctx, kReqPrepareRead, kPrepareFirmwareImage, 0), kIspOk);
    f.clock.AdvanceAndRun(ms(2000));
    std::array<uint8_t, kReadInfoLength> info_reply{};
    ASSERT_EQ(IspRead(f.ctx, kReqGetReadInfo, kReadInfoIndex, 0, info_reply), kIspOk);
    const ReadInfo info = ParseReadInfo(info_reply);
    EXPECT_EQ(info.address, strict ? kDram : CameraConfig{}.read_address);
    std::vector<uint8_t> read(info.length);
    ASSERT_EQ(UploadFromDevice(f.ctx, info.length, info.address, read), kIspOk);
    EXPECT_EQ(read, strict ? Bytes(raw) : CameraRawDump(factory, {}));
    // In strict mode the read-out buffer lies at the DRAM address, so the received BRN there is
    // replaced by the dump.
    EXPECT_EQ(f.camera.Memory(kDram) == brn, !strict) << "the received image overwritten";

    // A finished burn, then a read: the done byte before the read is prepared.
    ASSERT_EQ(DownloadToDevice(f.ctx, brn, kDram, static_cast<uint32_t>(brn.size())), kIspOk);
    ASSERT_EQ(IspWrite(f.ctx, kReqSetRomAddress, 0, 0, RomAddressData(kRom)), kIspOk);
    ASSERT_EQ(IspCommand(f.ctx, kReqStartBurn, 0, 0), kIspOk);
    // A single immediate poll times out because StartBurn cleared the done byte.
    EXPECT_EQ(WaitIspDone(f.ctx, 0, 1), kIspDoneTimeout) << "StartBurn clears it";
    // 20 s is longer than the default 12 s burn, so the burn is finished here.
    f.clock.AdvanceAndRun(ms(20000));
    ASSERT_EQ(IspCommand(f.ctx, kReqPrepareRead, kPrepareFirmwareImage, 0), kIspOk);
    // In strict mode the burn's done byte of 1 still stands, so the very first poll after
    // PrepareRead succeeds.
    EXPECT_EQ(WaitIspDone(f.ctx, 0, 1), strict ? kIspOk : kIspDoneTimeout);
  }
}

// A camera whose core is missing, misplaced or implausible does not come back: nothing that
// follows may pass for a burn.
TEST_F(SimulatedCameraTest, ComesBackOnlyWithAPlausibleCoreAtItsCoreAddress) {
  struct Case {
    const char* name;
    uint8_t state;
    std::optional<size_t> param, core;
    uint32_t core_at;
    std::function<void(CameraFaults&)> fault;
    bool back;
    // A core upper bound of 16 MiB unless a case sets its own; the two 8000-byte cases lower it to
    // 8000.
    uint32_t most = 16 * 1024 * 1024;
  } cases[] = {
      {"state 0, parameter file and core", 0, 300, 5000, kCore, nullptr, true},
      {"state 1, core only", 1, std::nullopt, 5000, kCore, nullptr, true},
      {"state 0 without its parameter file", 0, std::nullopt, 5000, kCore, nullptr, false},
      // The parameter file's bounds are the flasher's own (flasher/brn/file_roles.h).
      {"largest parameter file", 0, kParamFileMostSize, 5000, kCore, nullptr, true},
      {"parameter file too large", 0, kParamFileMostSize + 1, 5000, kCore, nullptr, false},
      {"no core", 0, 300, std::nullopt, kCore, nullptr, false},
      {"empty core", 1, std::nullopt, 0, kCore, nullptr, false},
      {"core too small", 1, std::nullopt, 4095, kCore, nullptr, false},
      {"core too large", 1, std::nullopt, 8001, kCore, nullptr, false, 8000},
      {"core just large enough", 1, std::nullopt, 8000, kCore, nullptr, true, 8000},
      {"core at address 0", 1, std::nullopt, 5000, 0, nullptr, false},
      {"core one byte off", 1, std::nullopt, 5000, kCore + 1, nullptr, false},
      {"no-return", 0, 300, 5000, kCore, [](CameraFaults& f) { SetCameraFault("no-return", f); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::IspFixture f;
    SimulatorTransport t(f.clock);
    CameraConfig config;
    config.isp_state = c.state;
    config.core_most_size = c.most;
    SimulatedCamera& cam = t.AddCamera(config);
    if (c.fault) cam.UpdateFaults(c.fault);
    IspContext context{t, f.clock, f.dialogs, f.watchdog};
    int notices = 0;
    auto subscription = t.WatchArrivals([&] { ++notices; });
    ASSERT_EQ(FirstStage(Image(512, 3), c.param, c.core, c.core_at, &context), kIspOk);
    // An hour is far beyond any restart time except kSlowReturn, so an absent camera here has
    // refused to come back rather than being slow.
    f.clock.AdvanceAndRun(std::chrono::hours(1));
    t.Service();
    EXPECT_EQ(t.FindCamera().has_value(), c.back);
    EXPECT_EQ(notices, c.back ? 1 : 0);
  }
}

TEST_F(SimulatedCameraTest, SlowReturnOutlastsAnyWaitAndOtherIdNeedsItsIdAccepted) {
  camera.UpdateFaults([](CameraFaults& f) { SetCameraFault("slow-return", f); });
  ASSERT_EQ(FirstStage(Image(512, 3)), kIspOk);
  // kSlowReturn is ten minutes; one millisecond short of it the camera is still away.
  clock.AdvanceAndRun(kSlowReturn - ms(1));
  transport.Service();
  EXPECT_FALSE(transport.FindCamera().has_value());
  clock.AdvanceAndRun(ms(1));
  // It is found here without a further Service call once the full time has passed.
  EXPECT_TRUE(transport.FindCamera().has_value());

  testing_support::IspFixture f;
  f.camera.UpdateFaults([](CameraFaults& x) { SetCameraFault("other-id", x); });
  int notices = 0;
  auto subscription = f.transport.WatchArrivals([&] { ++notices; });
  ASSERT_EQ(FirstStage(Image(512, 3), 300, 5000, kCore, &f.ctx), kIspOk);
  f.clock.AdvanceAndRun(std::chrono::seconds(10));
  f.transport.Service();
  // OtherProductId adds one to the product id, so 0x0960 comes back as 0x0961.
  EXPECT_EQ(f.camera.Ids(), (std::pair<uint16_t, uint16_t>{0x04FC, 0x0961}));
  EXPECT_FALSE(f.transport.FindCamera().has_value()) << "an id nobody listed";
  EXPECT_EQ(notices, 0);
  f.transport.SetAcceptedIds({{0x04FC, 0x0960}, {0x04FC, 0x0961}});
  EXPECT_TRUE(f.transport.FindCamera().has_value());
}

TEST_F(SimulatedCameraTest, BurnsWhatLiesAtItsDramAddressToTheRomAddressSetForTheBurn) {
  const std::vector<uint8_t> image = Image(2048, 0x33);
  ASSERT_EQ(FirstStage(image), kIspOk);
  // Waits out the restart the first stage triggered.
  clock.AdvanceAndRun(ms(3000));
  EXPECT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspControlFailed) << "no ROM address yet";
  ASSERT_EQ(IspWrite(ctx, kReqSetRomAddress, 0, 0, RomAddressData(0x80000)), kIspOk);
  ASSERT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspOk);
  std::array<uint8_t, 1> busy{};
  ASSERT_EQ(IspRead(ctx, kReqGetStatus, kStatusBusyIndex, 0, busy), kIspOk);
  EXPECT_EQ(busy[0] & 1, 1) << "busy while burning";
  EXPECT_EQ(WaitIspDone(ctx, kBurnPollMs, 30), kIspOk);
  // At 2048 bytes the image fills exactly 8 blocks, so no fill is added and storage equals the
  // image.
  EXPECT_EQ(camera.Storage(0x80000), image);
  ASSERT_EQ(IspRead(ctx, kReqGetStatus, kStatusBusyIndex, 0, busy), kIspOk);
  EXPECT_EQ(busy[0], 0);
  // The burn clears the ROM address it used, so a second StartBurn without a new SetRomAddress is
  // refused.
  EXPECT_EQ(IspCommand(ctx, kReqStartBurn, 0, 0), kIspControlFailed)
      << "each burn needs its address";

  // A camera already in its core burns what was downloaded to its DRAM address, nothing else.
  SimulatorTransport t(clock);
  CameraConfig config;
  // A state above 2 means the core is already running, so these transfers cause no restart and no
  // firmware setup is needed.
  config.isp_state = 5;
  SimulatedCamera& running = t.AddCamera(config);
  IspContext c{t, clock, dialogs, watchdog};
  ASSERT_EQ(DownloadToDevice(c, image, 0x1000, 2048), kIspOk);
  ASSERT_EQ(IspWrite(c, kReqSetRomAddress, 0, 0, RomAddressData(kRom)), kIspOk);
  // Only what lies at the DRAM address is burnt; an image at 0x1000 does not count.
  EXPECT_EQ(IspCommand(c, kReqStartBurn, 0, 0), kIspControlFailed) << "nothing at DRAM";
  ASSERT_EQ(DownloadToDevice(c, image, kDram, 2048), kIspOk);
  EXPECT_EQ(IspCommand(c, kReqStartBurn, 0, 0), kIspOk);
  EXPECT_EQ(running.Storage(kRom), image);
}

TEST_F(SimulatedCameraTest, KeepsMemoryByAddressAndLaterTransfersOverwriteWhatTheyCover) {
  SimulatorTransport t(clock);
  CameraConfig config;
  config.isp_state = 5;
  SimulatedCamera& cam = t.AddCamera(config);
  IspContext c{t, clock, dialogs, watchdog};
  ASSERT_EQ(DownloadToDevice(c, Image(100, 1), 0x1000, 100), kIspOk);
  ASSERT_EQ(DownloadToDevice(c, Image(100, 2), 0x2000, 100), kIspOk);
  // This 20-byte write lands inside the first buffer and splits it: 40 bytes before, 20 new bytes,
  // and 40 old bytes after.
  ASSERT_EQ(DownloadToDevice(c, Image(20, 3), 0x1000 + 40, 20), kIspOk);
  std::vector<uint8_t> head = Image(100, 1);
  head.resize(40);
  EXPECT_EQ(cam.Memory(0x1000), head);
  EXPECT_EQ(cam.Memory(0x1000 + 40), Image(20, 3));
  const std::vector<uint8_t> first = Image(100, 1);
  // The tail keeps its old bytes and is now found under its own address, 0x1000 + 60.
  EXPECT_EQ(cam.Memory(0x1000 + 60), std::vector<uint8_t>(first.begin() + 60, first.end()));
  EXPECT_EQ(cam.Memory(0x2000), Image(100, 2)) << "untouched";
  std::vector<uint8_t> back(100);
  ASSERT_EQ(UploadFromDevice(c, 100, 0x2000, back), kIspOk);
  EXPECT_EQ(back, Image(100, 2));
}

TEST_F(SimulatedCameraTest, ReadBackIsTheCamerasOwnRawDumpOfItsStorage) {
  std::string raw;
  const std::vector<uint8_t> brn = Firmware(&raw);
  ASSERT_EQ(FirstStage(brn), kIspOk);
  clock.AdvanceAndRun(ms(3000));
  ASSERT_EQ(Commit(), kIspOk);
  EXPECT_EQ(ReadBack(kPrepareFirmwareImage), Bytes(raw));
  // With resource_image empty, the resource read-back is the firmware's raw dump.
  EXPECT_EQ(ReadBack(kPrepareResourceImage), Bytes(raw)) << "the same without its own image";

  struct Case {
    const char* fault;
    std::function<void(std::vector<uint8_t>&)> expect;
  } cases[] = {
      {"flip-byte", [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x10; }},
      {"truncated-readback",
       [](std::vector<uint8_t>& b) {
         // Expects the last seven bytes to be cut, and min guards a dump shorter than that.
         b.erase(b.end() - std::min<std::ptrdiff_t>(7, std::ssize(b)), b.end());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    camera.UpdateFaults([&](CameraFaults& f) {
      // The faults are reset first, so each case runs with exactly one named fault on.
      f = {};
      SetCameraFault(c.fault, f);
    });
    std::vector<uint8_t> expected = Bytes(raw);
    c.expect(expected);
    EXPECT_EQ(ReadBack(kPrepareFirmwareImage), expected);
  }
  camera.UpdateFaults([](CameraFaults& f) { f = {}; });
  camera.UpdateConfig([](CameraConfig& x) { x.resource_image = {9, 8, 7}; });
  // A configured resource image is handed back as given, not converted into a raw dump.
  EXPECT_EQ(ReadBack(kPrepareResourceImage), (std::vector<uint8_t>{9, 8, 7}));

  // Before any burn the camera gives what its storage held from the start.
  SimulatorTransport t(clock);
  CameraConfig config;
  config.isp_state = 5;
  // This camera has never burnt anything, so a read-back must come from factory_firmware; only the
  // trailer-style dump's length is compared.
  config.factory_firmware = brn;
  config.raw_dump.style = RawDumpStyle::kTrailer;
  t.AddCamera(config);
  IspContext c{t, clock, dialogs, watchdog};
  ASSERT_EQ(IspCommand(c, kReqPrepareRead, kPrepareFirmwareImage, 0), kIspOk);
  std::array<uint8_t, kReadInfoLength> reply{};
  ASSERT_EQ(IspRead(c, kReqGetReadInfo, kReadInfoIndex, 0, reply), kIspOk);
  EXPECT_EQ(ParseReadInfo(reply).length, raw.size());
}

TEST_F(SimulatedCameraTest, EveryFaultHasItsName) {
  for (const std::string& name : CameraFaultNames()) {
    CameraFaults faults;
    EXPECT_TRUE(SetCameraFault(name, faults)) << name;
  }
  CameraFaults faults;
  // Names match exactly: a capitalised name is refused, and so is an empty one.
  EXPECT_FALSE(SetCameraFault("Stall", faults));
  EXPECT_FALSE(SetCameraFault("", faults));
}

TEST_F(SimulatedCameraTest, ReportedReadLengthFaultIsWhatTheCameraSays) {
  // A length far above kMaxReadLength is reported, so ReadBack returns nothing but still passes
  // the reported value out.
  camera.UpdateFaults([](CameraFaults& f) { f.reported_read_length = 0xFFFFFFF0u; });
  uint32_t reported = 0;
  EXPECT_TRUE(ReadBack(kPrepareFirmwareImage, &reported).empty());
  EXPECT_EQ(reported, 0xFFFFFFF0u);
}

TEST_F(SimulatedCameraTest, TakesTheSingleFileImageInBlocksOf128) {
  const std::vector<uint8_t> image = Image(128 * 5, 0x11);
  // The value 5 is a count of the single-file 128-byte blocks, so 640 bytes are announced and then
  // sent.
  ASSERT_EQ(IspCommand(ctx, kReqWriteSetup, 0, 5), kIspOk);
  ASSERT_EQ(BulkWrite(ctx, 640, 4096, image), kIspOk);
  EXPECT_EQ(camera.single_file_image(), image);
}

TEST_F(SimulatedCameraTest, RefusesWhatItWasNotAskedOrCannotHold) {
  const std::vector<uint8_t> data = Image(64, 1);
  EXPECT_EQ(BulkWrite(ctx, 64, 4096, data), kIspBulkWriteFailed) << "no transfer announced";
  // 0xFFFFFFFF bytes is more than the default 256 MiB memory_size.
  EXPECT_EQ(
      IspWrite(ctx, kReqTransferSetup, kDownloadSetupIndex, 0, DownloadSetupData(0, 0xFFFFFFFFu)),
      kIspControlFailed)
      << "more than its memory";
  // An index that is neither download nor firmware setup is refused.
  EXPECT_EQ(IspWrite(ctx, kReqTransferSetup, 0x1234, 0, DownloadSetupData(0, 1)),
            kIspControlFailed);
  EXPECT_EQ(IspCommand(ctx, 0x99, 0, 0), kIspControlFailed) << "unknown request";
  std::array<uint8_t, 8> out{};
  EXPECT_EQ(IspRead(ctx, kReqGetVersion, 3, 0, out), kIspControlFailed);
  // Asked for less than its reply, a device stalls rather than cut the answer.
  std::array<uint8_t, 4> too_short{};
  EXPECT_EQ(IspRead(ctx, kReqGetVersion, 1, 0, too_short), kIspControlFailed);
  EXPECT_EQ(IspRead(ctx, kReqGetIspState, 0, 0, too_short), kIspControlFailed);
  std::array<uint8_t, 1> status{};
  EXPECT_EQ(IspRead(ctx, kReqGetStatus, kStatusDoneIndex, 0, status), kIspControlFailed);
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
  ASSERT_EQ(IspCommand(ctx, kReqPrepareRead, kPrepareFirmwareImage, 0), kIspOk);
  // With never_done set, even 100 polls never see the flag after PrepareRead.
  EXPECT_EQ(WaitIspDone(ctx, kBurnPollMs, 100), kIspDoneTimeout);
}

TEST_F(SimulatedCameraTest, PowerDownTakesItOffTheBusForGood) {
  ASSERT_EQ(IspCommand(ctx, kReqPowerDown, 0, 0), kIspOk);
  EXPECT_TRUE(camera.powered_down());
  // A minute later and after a Service call the camera is still gone: power-down schedules no
  // return.
  clock.AdvanceAndRun(ms(60000));
  transport.Service();
  EXPECT_FALSE(transport.FindCamera().has_value());
}

TEST_F(SimulatedCameraTest, LogsEveryRequestWithItsTime) {
  ASSERT_EQ(IspCommand(ctx, kReqPrepareRead, kPrepareFirmwareImage, 0), kIspOk);
  clock.AdvanceAndRun(ms(1500));
  uint8_t flag;
  ASSERT_EQ(GetStorageFlag(ctx, flag), kIspOk);
  auto log = camera.Requests();
  // The test's own setup sends nothing to the camera here, so the log holds exactly these two
  // requests.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at, ms(0));
  EXPECT_EQ(log[1].at, ms(1500));
  // The time is measured since the camera was made, and a control-in logs no data even though it
  // replied.
  EXPECT_EQ(ToString(log[1]), "control-in req=0x21 index=0x0004 value=0x0000 length=2 data=[]");
}

// The window runs steps on a worker thread while it asks the simulator for its state.
TEST_F(SimulatedCameraTest, ServesTwoThreadsAtOnce) {
  // An ASSERT failing inside the lambda returns only from the worker, which is why join is still
  // reached.
  std::thread worker([&] {
    std::array<uint8_t, 8> v{};
    for (int i = 0; i < 300; ++i) ASSERT_EQ(GetFwVersion(ctx, v), kIspOk);
  });
  size_t seen = 0;
  for (int i = 0; i < 300; ++i) {
    // The main thread reads the log and runs Service while the worker is making its requests,
    // exercising the camera's lock from both sides.
    seen = camera.Requests().size();
    transport.Service();
  }
  worker.join();
  EXPECT_LE(seen, 300u);
  // Each GetFwVersion is exactly one logged control request, so all 300 are there once the worker
  // has joined.
  EXPECT_EQ(camera.Requests().size(), 300u);
}

}  // namespace
}  // namespace ostrel
