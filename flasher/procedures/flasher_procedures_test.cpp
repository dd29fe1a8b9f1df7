// The procedures and the dispatcher together on the camera simulator and the virtual clock,
// driven as the window drives them: post an event, run until idle, let the camera come back.
#include "flasher/procedures/flasher_procedures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulated_camera.h"
#include "camera_sim/simulator_transport.h"
#include "common/ini/ini_file.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/procedures/isp_dispatcher.h"
#include "flasher/usb/usb_device.h"
#include "testing/fake_services.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Writes the low `bytes` bytes of `value`, most significant first. For example, 0x1388 with 4
// bytes appends 00 00 13 88. RawDump uses it for every length, count and id.
void AppendBe(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// Byte i is (i * 13 + seed) mod 251, so every byte stays below 251 and the pattern repeats every
// 251 bytes. Different seeds shift it, so files built from different seeds differ from their first
// byte: seed 1 starts 1, 14, 27 and seed 3 starts 3, 16, 29.
std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + seed) % 251);
  return s;
}

// A raw dump of the camera: image, then two sections of resources given as (id, size).
std::string RawDump(const std::string& image,
                    const std::vector<std::vector<std::pair<uint16_t, uint32_t>>>& sections) {
  // The dump starts with the image's length as four big-endian bytes, then the image, then each
  // section in turn.
  std::string raw;
  AppendBe(&raw, static_cast<uint32_t>(image.size()), 4);
  raw += image;
  int seed = 7;
  for (const auto& section : sections) {
    // A section's data size is the sum of its entries' sizes. For the first section of kSections
    // that is 100 + 50 = 150.
    uint32_t data_size = 0;
    for (const auto& [id, size] : section) data_size += size;
    // Each section's header holds its entry count, then its size, both as four bytes.
    AppendBe(&raw, static_cast<uint32_t>(section.size()), 4);
    // Each entry header is 2 + 4 + 4 = 10 bytes (id, a zero word, size), so the size is 10 per
    // entry plus the data. For the first section of kSections that is 10 * 2 + 150 = 170.
    AppendBe(&raw, static_cast<uint32_t>(10 * section.size() + data_size), 4);
    for (const auto& [id, size] : section) {
      AppendBe(&raw, id, 2);
      AppendBe(&raw, 0, 4);
      AppendBe(&raw, size, 4);
    }
    // The seed runs on across sections: with kSections the entries get seeds 7, 8 and then 9. No
    // two resources share contents.
    for (const auto& [id, size] : section) raw += Pattern(size, seed++);
    // Two zero bytes close every section.
    raw += std::string(2, '\0');
  }
  return raw;
}

// Ids 1 and 2 (100 and 50 bytes) in the first section and id 130 (10 bytes) in the second. The
// resource read-out expects them as A/…, A/Res_0x2.res and B/Res_0x82.res, and 130 is 0x82.
const std::vector<std::vector<std::pair<uint16_t, uint32_t>>> kSections = {{{1, 100}, {2, 50}},
                                                                           {{130, 10}}};

// One flasher session on the camera simulator and the virtual clock, with the handled event ids
// recorded in order so a test can check the path a work item took.
class FlasherTest : public ::testing::Test {
 protected:
  FlasherTest() {
    // Block and chunk sizes of the chip, the same sizes that the session's LoadChipSettings of the
    // KVRQ960 switches to. The single-file tests set kStartSizes instead.
    session_.set_transfer_sizes(kChipSizes);
    // The backup before a burn has tests of its own; these look at the burn alone.
    procedures_.set_backup({false, dir_.File("Backups")});
    // The firmware file is the BRN form of this dump. A verified burn therefore reads back exactly
    // raw_, and converting that read-back gives fw.bin again.
    raw_ = RawDump(Pattern(5000, 1), kSections);
    std::string brn;
    // 256 sits where a restore passes the backup record's file id. It must match what the
    // verification converts with for fw.bin.raw.brn to equal fw.bin.
    EXPECT_EQ(ConvertRawToBrn(raw_, 256, &brn), 0);
    // The burn test expects these addresses in its log, with sizes in hex. The 300-byte parameter
    // file shows as 0x1000(0x12c) and the 5000-byte core as 0x20000(0x1388).
    settings_.ParamAddress = 0x1000;
    settings_.CoreAddress = 0x20000;
    settings_.DramAddress = 0x400000;
    settings_.RomAddress = 0x10000;
    settings_.SectorAddress = 0x40;
    settings_.ParamFile = dir_.Write("param.txt", Pattern(300, 2));
    settings_.IspFile = dir_.Write("core.bin", Pattern(5000, 3));
    settings_.FwFile = dir_.Write("fw.bin", brn);
    // Chip 10 is the one whose parameter download also sends a transfer setup. A parameter-only
    // run on chip 3 sends none.
    startup_.ChipID = 10;

    // The observer sees every posted id. Only handled ones are recorded, while on_event_ gets them
    // all, so a test can change the camera's faults as the verification begins.
    dispatcher_.SetObserver([this](int id, bool handled) {
      if (handled) events_.push_back(id);
      if (on_event_) on_event_(id);
    });
  }

  // The camera used: the one added last.
  SimulatedCamera& camera() { return transport_.camera(transport_.camera_count() - 1); }
  // A camera of its own configuration, plugged in behind the first; operations go to it.
  SimulatedCamera& UseCamera(CameraConfig config) {
    // The transport keeps every added camera, and camera() returns the one added last. Each call
    // therefore moves the tests' view to a new camera without unplugging the earlier ones.
    SimulatedCamera& added = transport_.AddCamera(config);
    return added;
  }
  // Runs the work item in settings_.WorkItem as the window would: start, then let the camera's
  // restart pass and its return arrive.
  void RunWorkItem(int work_item) {
    // The number goes straight into the work-item enum. 1 burns, 2 burns and verifies, 3 reads the
    // resources out, and 0 is parameter-only, as the tests below show.
    settings_.WorkItem = static_cast<WorkItem>(work_item);
    dispatcher_.Post(IspStart);
    // Runs every posted event until the dispatcher stops, typically at the wait for the camera's
    // return after its restart.
    dispatcher_.RunUntilIdle();
    LetCameraReturn();
  }
  void LetCameraReturn() {
    // Ten virtual seconds pass every pause and the camera's restart, including a return delayed by
    // three seconds.
    timers_.AdvanceAndRun(std::chrono::seconds(10));
    // Delivers the camera's arrival to the session. Without this step the work item would stay
    // waiting on the return.
    transport_.Service();
    // Handles the events that the arrival posted, up to the end of the work item.
    dispatcher_.RunUntilIdle();
  }
  // Matches a whole log line, not part of one.
  bool LogHas(const std::string& line) const {
    const auto log = dialogs_.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
  // Looks only at camera(), the camera added last, and only at the requests since its last
  // ClearRequests.
  bool Requested(uint8_t request) {
    for (const auto& r : camera().ControlRequests()) {
      if (r.request == request) return true;
    }
    return false;
  }

  // Members are built in declaration order: the folder and clock first, then the transport that
  // takes the clock, the first camera, and the dialogs before the session that is given them all.
  // Moving a member above what it takes would hand it an unbuilt object.
  testing_support::TempDir dir_;
  testing_support::VirtualTimerClock timers_;
  SimulatorTransport transport_{timers_};
  // Added at construction, so every test starts with one camera on the bus, in its default
  // configuration.
  SimulatedCamera& camera_ = transport_.AddCamera();
  testing_support::RecordingDialogServices dialogs_;
  // The session gets the transport, the virtual clock twice, the recording dialogs and the
  // temporary folder as the program's folder. Relative paths and Isp.ini are looked up from that
  // folder.
  FlasherSession session_{{transport_, timers_, timers_, dialogs_, dir_.path().string()}};
  // These references all point into session_, so they are declared after it.
  IspContext& ctx_ = session_.context();
  IspSettings& settings_ = session_.settings();
  StartupConfig& startup_ = session_.startup();
  IspDispatcher& dispatcher_ = session_.dispatcher();
  FlasherProcedures& procedures_ = session_.procedures();
  std::string raw_;
  std::vector<int> events_;
  std::function<void(int)> on_event_;
};

TEST_F(FlasherTest, BurnSendsParameterCoreAndFirmwareThenCommitsAfterTheRestart) {
  // With the power-down on, the commit must be followed by the power-down request, as the end of
  // the test checks.
  startup_.AutoPowerDown = 1;
  RunWorkItem(1);
  // The recorded handled ids start with 0 and end with 11, IspEnd. Burn-only runs pass through 3
  // and 5 in between, without the verification's 7.
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_EQ(
      dialogs_.log(),
      (Strings{"Download " + settings_.ParamFile + " ...", "  Begin ... 0x1000(0x12c)", "  OK!",
               "Download " + settings_.IspFile + " ...", "  Begin ... 0x20000(0x1388)", "  OK!",
               "Download firmware " + settings_.FwFile + " ...", "  Write File Prepare...",
               "  Write File....", "ISP Version(3,2,1,0)",
               "No backup is made before this burn: the backup is off.", "ISP Write File OK !!!"}));
  EXPECT_EQ(dialogs_.status(),
            (Strings{"[Param]: " + settings_.ParamFile, "[Isp]: " + settings_.IspFile,
                     "[Burn]: " + settings_.FwFile}));
  EXPECT_EQ(dialogs_.caption(), "ISP Q960 [5.5.2] - [3.2.1.0]");
  // The buttons are turned off while the burn runs and back on at its end.
  EXPECT_EQ(dialogs_.buttons(), (std::vector<bool>{false, true}));
  EXPECT_EQ(camera().Memory(0x1000), Bytes(dir_.Read("param.txt")));
  EXPECT_EQ(camera().Memory(0x20000), Bytes(dir_.Read("core.bin")));
  auto burnt = Bytes(dir_.Read("fw.bin"));
  // The camera stores whole 256-byte blocks. A file of n bytes becomes (n + 255) / 256 * 256 bytes
  // with a zero tail, and the setup counts that size divided by 256.
  burnt.resize((burnt.size() + 255) / 256 * 256, 0);
  EXPECT_EQ(camera().Storage(0x10000), burnt);
  ASSERT_TRUE(camera().last_firmware_setup());
  EXPECT_EQ(camera().last_firmware_setup()->blocks, burnt.size() / 256);
  EXPECT_EQ(camera().rom_address(), 0x10000u);
  // The power-down is the last request, after the commit's polls.
  EXPECT_TRUE(camera().powered_down());
  // The power-down must come after every status poll of the commit, as the last request of all.
  EXPECT_EQ(camera().ControlRequests().back().request, kReqPowerDown);
  EXPECT_FALSE(dispatcher_.ArrivalRegistered());
  EXPECT_FALSE(session_.WatchingArrivals());
  // Progress reached the window and was ended.
  ASSERT_FALSE(dialogs_.progress().empty());
  // The final (0, 0) report clears the window's progress.
  EXPECT_EQ(dialogs_.progress().back(), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST_F(FlasherTest, OddSizedFirmwareIsFilledWithZerosToWholeBlocks) {
  const std::string firmware = Pattern(1000, 9);
  settings_.FwFile = dir_.Write("odd.bin", firmware);
  RunWorkItem(1);
  ASSERT_TRUE(camera().Storage(0x10000));
  const auto burnt = *camera().Storage(0x10000);
  // 1000 bytes round up to (1000 + 255) / 256 * 256 = 1024, so the setup announces 4 blocks.
  ASSERT_EQ(burnt.size(), 1024u);
  EXPECT_EQ(std::string(burnt.begin(), burnt.begin() + 1000), firmware);
  EXPECT_TRUE(std::all_of(burnt.begin() + 1000, burnt.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(camera().last_firmware_setup()->blocks, 4u);
}

TEST_F(FlasherTest, VerifiedBurnReadsTheFirmwareBackBesideTheFile) {
  startup_.AutoPowerDown = 1;
  RunWorkItem(2);
  // The verified burn adds 7, the verification, before the end.
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 7, 11}));
  EXPECT_TRUE(LogHas("Read Verify Success !!!"));
  EXPECT_TRUE(LogHas("Read resource fw.bin.raw ..."));
  // The read-back is kept beside the firmware file with ".raw" appended, and its BRN form with
  // ".raw.brn" appended after that.
  EXPECT_EQ(dir_.Read("fw.bin.raw"), raw_);
  EXPECT_EQ(dir_.Read("fw.bin.raw.brn"), dir_.Read("fw.bin"));
  EXPECT_EQ(dialogs_.status().back(), "[Get]: " + settings_.FwFile + ".raw.brn");
  EXPECT_TRUE(camera().powered_down());
  EXPECT_TRUE(dialogs_.buttons_enabled());
}

// Images of a megabyte and more stream through the read-back's one buffer: the files come out
// whole, and a byte flipped past the first megabyte is still found.
TEST_F(FlasherTest, LargeImagesAreReadBackAndCheckedThroughOneBuffer) {
  // The first image exactly fills the buffer. The second, 2 * 4 MiB + 2 MiB + 3 = 10485763 bytes,
  // leaves a tail three bytes past a whole MiB. The raw dump around each image is a few hundred
  // bytes longer still.
  for (const size_t image_size :
       {kTransferBufferSize, 2 * kTransferBufferSize + kTransferBufferSize / 2 + 3}) {
    for (const bool flip : {false, true}) {
      const std::string raw = RawDump(Pattern(image_size, 7), kSections);
      std::string brn;
      ASSERT_EQ(ConvertRawToBrn(raw, 256, &brn), 0);
      settings_.FwFile = dir_.Write("big.bin", brn);
      // The flip is on or off in every run, so each pass sets it explicitly.
      camera().UpdateFaults([&](CameraFaults& f) { f.flip_read_back_byte = flip; });
      dialogs_.ClearLog();
      RunWorkItem(2);
      // The faults are reset after each run, so the next image starts on a healthy camera.
      camera().UpdateFaults([](CameraFaults& f) { f = CameraFaults{}; });
      EXPECT_EQ(LogHas("Read Verify Success !!!"), !flip) << image_size << " flip " << flip;
      EXPECT_EQ(LogHas("Verify Fail !!!"), flip) << image_size << " flip " << flip;
      // That line appears only when the read-back's length differs from the burnt image's. Its
      // absence shows the flip changed a byte and not the length.
      EXPECT_FALSE(LogHas("  Read back")) << "the sizes agree";
      if (!flip) {
        EXPECT_EQ(dir_.Read("big.bin.raw"), raw) << image_size;
        EXPECT_EQ(dir_.Read("big.bin.raw.brn"), brn) << image_size;
      }
    }
  }
}

// The camera misbehaving in each of its named ways: the verified burn ends with a line that says
// what went wrong, the buttons come back, and no success is claimed.
struct FaultCase {
  // A name that SetCameraFault accepts.
  const char* fault;
  const char* line;  // the line that tells the operator
};
// The fault cases run on the same fixture as the plain burns, with the backup off.
class FlasherFaultTest : public FlasherTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FlasherFaultTest, EndsTheVerifiedBurnWithoutClaimingSuccess) {
  camera().UpdateFaults([](CameraFaults& f) { ASSERT_TRUE(SetCameraFault(GetParam().fault, f)); });
  RunWorkItem(2);
  EXPECT_TRUE(LogHas(GetParam().line)) << ::testing::PrintToString(dialogs_.log());
  EXPECT_FALSE(LogHas("Read Verify Success !!!"));
  // Every fault must still reach IspEnd, and the arrival registration must be gone.
  EXPECT_EQ(events_.back(), IspEnd);
  EXPECT_FALSE(dispatcher_.ArrivalRegistered());
  EXPECT_TRUE(dialogs_.buttons_enabled());
}

// The cases become part of the test names. gtest takes only letters, digits and underscores there,
// hence the '-' to '_' swap.
INSTANTIATE_TEST_SUITE_P(
    Faults, FlasherFaultTest,
    ::testing::Values(FaultCase{"stall", "ISP Write File Fail."},
                      FaultCase{"short-reply", "Short reply to request 0x21: 1 of 2 bytes"},
                      FaultCase{"silent-bulk", "Read Resource Fail !!!"},
                      FaultCase{"flip-byte", "Verify Fail !!!"},
                      FaultCase{"truncated-readback", "Convert BRN File Fail !!!"}),
    [](const auto& param_info) {
      std::string name = param_info.param.fault;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// What the flasher sends decides whether the camera comes back: a core that lies elsewhere
// leaves it off the bus, an empty core file is refused before anything goes out, and nothing may
// pass for a burn.
TEST_F(FlasherTest, WrongCoreLeavesTheCameraOffTheBusAndNothingPassesForABurn) {
  // An empty core file is refused before anything goes out, so the camera stays on the bus. A core
  // address of 0 is sent, and the camera restarts without coming back.
  struct Case {
    std::function<void(IspSettings&)> change;
    bool off_bus;
  } cases[] = {
      {[this](IspSettings& s) { s.IspFile = dir_.Write("empty.bin", ""); }, false},
      {[](IspSettings& s) { s.CoreAddress = 0; }, true},
  };
  for (const auto& c : cases) {
    // The settings are saved here and restored at the end of each case, so the next case starts
    // from the fixture's.
    const IspSettings saved = settings_;
    c.change(settings_);
    RunWorkItem(2);
    EXPECT_EQ(transport_.FindCamera().has_value(), !c.off_bus);
    EXPECT_FALSE(LogHas("ISP Write File OK !!!"));
    EXPECT_FALSE(LogHas("Read Verify Success !!!"));
    // Whatever happened, nothing may stand at the ROM address.
    EXPECT_EQ(camera().Storage(0x10000), std::nullopt);
    // Ends the work item by hand, since the second case is left waiting for a camera that never
    // returns.
    dispatcher_.Post(IspEnd);
    dispatcher_.RunUntilIdle();
    // Puts the camera back on the bus for the next case.
    camera().Plug();
    settings_ = saved;
  }
  // The log is never cleared in the loop, so this line from the first case is still there at the
  // end.
  EXPECT_TRUE(LogHas("  " + dir_.File("empty.bin") + ": the file is empty"));
}

TEST_F(FlasherTest, CameraBackUnderAnotherListedIdFinishesTheBurn) {
  // The camera returns from its restart under a product id other than the one it left with.
  camera().UpdateFaults([](CameraFaults& f) { SetCameraFault("other-id", f); });
  // Both ids are accepted, so the return under the other one must be taken as the same camera and
  // the burn must go on to a full verification.
  transport_.SetAcceptedIds({{0x04FC, 0x0960}, {0x04FC, OtherProductId(0x0960)}});
  RunWorkItem(2);
  EXPECT_TRUE(LogHas("Read Verify Success !!!"));
  EXPECT_TRUE(dialogs_.buttons_enabled());
}

// Burns that keep the camera's own firmware first: the simulated camera holds a firmware of its
// own, unlike the one burnt.
class CameraBackupTest : public FlasherTest {
 protected:
  CameraBackupTest() {
    // The camera's own firmware differs from fw.bin. A burn then changes what the camera holds,
    // and a restore can be told apart from a plain burn.
    const auto factory = FactoryBrn(CameraFactoryFirmware());
    factory_.assign(factory.begin(), factory.end());
    camera().UpdateConfig([&](CameraConfig& c) { c.factory_firmware = factory; });
    // Backups are on and go to the Backups folder that store_ reads.
    procedures_.set_backup({true, backups_});
  }
  // The camera's storage at the ROM address without the burn's block fill.
  std::string Burnt(size_t size) {
    // Returns "" when the storage is missing or shorter than asked for. The comparisons then fail
    // instead of reading past the end.
    auto stored = camera().Storage(0x10000);
    if (!stored || stored->size() < size) return "";
    return std::string(stored->begin(), stored->begin() + static_cast<long>(size));
  }

  std::string factory_;
  std::string backups_ = dir_.File("Backups");
  BackupStore store_{backups_};
};

TEST_F(CameraBackupTest, BackupBurnRestoreGivesBackTheCamerasOwnFirmwareByteForByte) {
  RunWorkItem(2);
  ASSERT_TRUE(LogHas("Read Verify Success !!!"));
  EXPECT_EQ(Burnt(dir_.Read("fw.bin").size()), dir_.Read("fw.bin"));
  auto kept = store_.List();
  ASSERT_EQ(kept.size(), 1u);
  const std::string backup = store_.PathOf(kept[0].file);
  // The kept file is the camera's own firmware in BRN form, not the firmware just burnt.
  EXPECT_EQ(dir_.Read("Backups/" + kept[0].file), factory_);
  EXPECT_TRUE(kept[0].hash_matches);
  EXPECT_TRUE(LogHas("Backup kept: " + backup + " (" + std::to_string(factory_.size()) +
                     " bytes, SHA-256 " + kept[0].sha256 + ")"));
  // The read-out came before anything was burnt.
  const auto& requests = camera().ControlRequests();
  // Finds the first request with that code, or the end of the list.
  auto first = [&](uint8_t request) {
    return std::find_if(requests.begin(), requests.end(),
                        [&](const CameraRequest& r) { return r.request == request; });
  };
  // The read-out's prepare must come before the first start of the burn.
  EXPECT_LT(first(kReqPrepareRead) - requests.begin(), first(kReqStartBurn) - requests.begin());

  // The restore: the backup burnt back, verified, and the burnt firmware kept in its turn.
  BackupRecord record;
  // The check loads and hashes the backup once. Its record gives the file id that the restore's
  // burn uses.
  ASSERT_EQ(procedures_.CheckBackup(backup, &record), 0);
  settings_.FwFile = backup;
  settings_.FwFileID = record.file_id;
  events_.clear();
  RunWorkItem(2);
  // The camera still runs its core: the read start and the burn start each go straight on.
  EXPECT_EQ(events_, (std::vector<int>{0, 5, 3, 5, 3, 7, 11}));
  EXPECT_EQ(dialogs_.log().back(), "Read Verify Success !!!");
  // After the restore the camera holds its own firmware again, byte for byte.
  EXPECT_EQ(Burnt(factory_.size()), factory_);
  kept = store_.List();
  ASSERT_EQ(kept.size(), 2u);
  // With backups still on, the firmware that the restore replaced, fw.bin, is kept as a second
  // backup.
  EXPECT_EQ(dir_.Read("Backups/" + kept[1].file), dir_.Read("fw.bin"));
}

// A read-out that fails, or that brings nothing back, is no backup: the burn stops before any
// firmware byte is written.
TEST_F(CameraBackupTest, AFailedOrEmptyReadOutStopsTheBurnWithNothingWritten) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* line;
  } cases[] = {
      {"short read", [&] { camera().UpdateFaults([](CameraFaults& f) { f.short_read = 100; }); },
       "Backup failed: the camera's firmware could not be read."},
      {"empty firmware",
       [&] { camera().UpdateConfig([](CameraConfig& c) { c.factory_firmware.clear(); }); },
       "Backup failed: the camera reports an empty firmware image, there is nothing to keep."},
      // A byte changed on the way is never kept as the camera's firmware.
      {"a flipped byte",
       [&] {
         // The previous case emptied the configured firmware, and only the faults are reset after
         // each case. The firmware must therefore be put back for a read-out to bring anything.
         camera().UpdateConfig([&](CameraConfig& c) { c.factory_firmware = Bytes(factory_); });
         camera().UpdateFaults([](CameraFaults& f) { f.flip_read_back_byte = true; });
       },
       "Backup failed: two read-outs of the camera's firmware differ, so neither is kept. Check "
       "the USB cable and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    dialogs_.ClearLog();
    RunWorkItem(2);
    EXPECT_TRUE(LogHas(c.line));
    // Whatever made the read-out fail, the burn ends with the same line.
    EXPECT_EQ(dialogs_.log().back(),
              "Nothing was burnt: the camera could not be backed up first (untick the backup to "
              "burn without one).");
    // The burn never started, so the storage is empty and nothing was kept.
    EXPECT_FALSE(Requested(kReqStartBurn));
    EXPECT_FALSE(camera().Storage(0x10000));
    EXPECT_TRUE(store_.List().empty());
    EXPECT_FALSE(LogHas("Read Verify Success !!!"));
    EXPECT_TRUE(dialogs_.buttons_enabled());
    // No working file of the read-out is left in the folder.
    for (const auto& entry : fs::directory_iterator(backups_)) ADD_FAILURE() << entry.path();
    // Resets the faults only. The configuration set by a case stays for the next one.
    camera().UpdateFaults([](CameraFaults& f) { f = {}; });
  }
  // With the backup unticked the camera that holds nothing is burnt.
  procedures_.set_backup({false, backups_});
  // Backups are off now, so the camera whose configured firmware was put back is burnt anyway and
  // verified.
  RunWorkItem(2);
  EXPECT_EQ(dialogs_.log().back(), "Read Verify Success !!!");
}

TEST_F(CameraBackupTest, ARestoreRefusesABackupThatNoLongerMatchesItsHash) {
  // The burn-only run still keeps a backup first, since the fixture turned backups on.
  RunWorkItem(1);
  auto kept = store_.List();
  ASSERT_EQ(kept.size(), 1u);
  const std::string backup = store_.PathOf(kept[0].file);
  std::string changed = factory_;
  // Flips the lowest bit of the middle byte. The size stays the same, so only the hash can tell.
  changed[changed.size() / 2] ^= 1;
  dir_.Write("Backups/" + kept[0].file, changed);

  BackupRecord record;
  // A backup that no longer matches its hash fails with kIspFailed.
  EXPECT_EQ(procedures_.CheckBackup(backup, &record), kIspFailed);
  EXPECT_EQ(dialogs_.log().back(), "Restore refused: " + backup +
                                       " no longer matches its SHA-256 " + kept[0].sha256 +
                                       " and size " + std::to_string(factory_.size()) +
                                       " (changed or damaged since it was kept).");
  // A file outside any backup folder is no backup.
  EXPECT_EQ(procedures_.CheckBackup(settings_.FwFile, &record), kIspFileError);
}

// A restore burns and compares the bytes it checked: a file swapped at the backup's path after
// the check (replaced, a link put in its place, removed) is never read again.
TEST_F(CameraBackupTest, ARestoreBurnsTheBytesItCheckedWhateverStandsAtThePathAfterwards) {
  RunWorkItem(1);
  auto kept = store_.List();
  ASSERT_EQ(kept.size(), 1u);
  const std::string backup = store_.PathOf(kept[0].file);
  const std::string firmware = settings_.FwFile;
  const std::string other = dir_.Read("fw.bin");
  // Backups are off for the burns below, so the folder keeps only the first backup, its raw dump
  // and the index, as the folder check expects.
  procedures_.set_backup({false, backups_});
  struct Case {
    const char* name;
    std::function<void()> swap;
  } cases[] = {
      {"replaced", [&] { dir_.Write("Backups/" + kept[0].file, other); }},
#ifndef _WIN32  // symbolic links need rights on Windows that a test cannot count on
      {"a link in its place",
       [&] {
         // The link needs the backup's name free.
         fs::remove(backup);
         fs::create_symlink(firmware, backup);
       }},
#endif
      {"removed", [&] { fs::remove(backup); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.FwFile = firmware;
    // The burn of fw.bin puts the other firmware back, so the restore has something to replace.
    RunWorkItem(1);  // the camera holds the other firmware again
    ASSERT_EQ(Burnt(other.size()), other);
    BackupRecord record;
    // The check is what takes the backup's bytes. Everything after it must use them and not the
    // path.
    ASSERT_EQ(procedures_.CheckBackup(backup, &record), 0);
    settings_.FwFile = backup;
    // The swap comes after the check and before the restore's burn.
    c.swap();
    dialogs_.ClearLog();
    RunWorkItem(2);
    EXPECT_EQ(dialogs_.log().back(), "Read Verify Success !!!");
    EXPECT_EQ(Burnt(factory_.size()), factory_);
    // The read-back lies beside the firmware of Isp.ini, named after the backup; none is left
    // among the backups.
    EXPECT_EQ(dir_.Read(kept[0].file + ".raw"), dir_.Read("Backups/" + kept[0].raw_file));
    for (const auto& entry : fs::directory_iterator(backups_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == kept[0].file || name == kept[0].raw_file || name == kBackupIndexName)
          << name;
    }
    // The removal comes first because writing through a link would land in the firmware file it
    // points to. Then the backup's bytes are written back for the next case.
    fs::remove(backup);
    dir_.Write("Backups/" + kept[0].file, factory_);
  }
}

// The restore's verification compares the read-back raw dump with the backup's own byte for
// byte: a dump whose BRN form is the same but whose bytes are not fails.
TEST_F(CameraBackupTest, ARestoreComparesTheRawDumpsByteForByte) {
  // The camera's dump style when the backup is made. The backup's raw dump has this form.
  camera().UpdateConfig([](CameraConfig& c) { c.raw_dump.style = RawDumpStyle::kTrailer; });
  RunWorkItem(1);
  auto kept = store_.List();
  ASSERT_EQ(kept.size(), 1u);
  const std::string backup = store_.PathOf(kept[0].file);
  procedures_.set_backup({false, backups_});
  BackupRecord record;
  ASSERT_EQ(procedures_.CheckBackup(backup, &record), 0);
  settings_.FwFile = backup;

  // The camera now ends its sections with zero bytes: the same BRN, another dump.
  camera().UpdateConfig([](CameraConfig& c) { c.raw_dump.style = RawDumpStyle::kPacked; });
  RunWorkItem(2);
  EXPECT_EQ(dialogs_.log().back(), "Verify Fail !!!");
  const std::string read_back = dir_.Read(kept[0].file + ".raw");
  std::string rebuilt;
  // Converting with the backup's own file id rebuilds exactly the kept BRN.
  ASSERT_EQ(ConvertRawToBrn(read_back, record.file_id, &rebuilt), 0);
  EXPECT_EQ(rebuilt, factory_) << "the BRN forms agree; only the dumps tell them apart";

  // Back in the dump form of the backup, the same restore passes, and its read-back equals the
  // kept raw dump.
  camera().UpdateConfig([](CameraConfig& c) { c.raw_dump.style = RawDumpStyle::kTrailer; });
  RunWorkItem(2);
  EXPECT_EQ(dialogs_.log().back(), "Read Verify Success !!!");
  EXPECT_EQ(dir_.Read(kept[0].file + ".raw"), dir_.Read("Backups/" + kept[0].raw_file));
}

// Flasher runs that share one backup folder, each on a camera of its own: in turns and all at
// once, each keeps its own camera's firmware under a name and record of its own.
TEST(CameraBackups, RunsSharingAFolderKeepEachTheirOwnCamerasFirmware) {
  testing_support::TempDir dir;
  const std::string folder = dir.File("Backups");
  struct Run {
    // `program` is declared first because the session, declared last, is given it along with the
    // members before it.
    Run(const std::string& firmware, const std::string& folder, std::string folder_of_program)
        : program(std::move(folder_of_program)) {
      CameraConfig config;
      // No restart is needed, so BackupFirmware can be called directly, outside any work item,
      // from any thread.
      config.isp_state = 5;  // running its core: a read-out needs no restart
      config.factory_firmware.assign(firmware.begin(), firmware.end());
      transport.AddCamera(config);
      session.set_transfer_sizes(kChipSizes);
      // Each run has its own transport, clock, dialogs and session. The only thing the runs share
      // is the backup folder.
      session.procedures().set_backup({true, folder, {1 << 30, [] { std::this_thread::yield(); }}});
    }
    std::string program;
    testing_support::VirtualTimerClock timers;
    SimulatorTransport transport{timers};
    testing_support::RecordingDialogServices dialogs;
    FlasherSession session{{transport, timers, timers, dialogs, program}};
  };
  // Run i's image is 3000 + 100 * i bytes with seed 20 + i, so no two cameras hold the same
  // firmware.
  constexpr int kRuns = 6;
  std::vector<std::string> firmware;
  // Held by pointer, so growing the vector never moves a Run whose session was built from that
  // Run's own members.
  std::vector<std::unique_ptr<Run>> runs;
  for (int i = 0; i < kRuns; ++i) {
    std::string brn;
    ASSERT_EQ(ConvertRawToBrn(RawDump(Pattern(3000 + 100 * i, 20 + i), kSections), 256, &brn), 0);
    firmware.push_back(brn);
    runs.push_back(std::make_unique<Run>(brn, folder, dir.path().string()));
  }
  // Keyed by the kept path. A name given twice would collapse two entries, and the count check
  // below would then fail.
  std::map<std::string, std::string> expected;  // kept file -> its camera's firmware
  // Two cameras in turns.
  for (int turn = 0; turn < 6; ++turn) {
    std::string kept;
    ASSERT_EQ(runs[turn % 2]->session.procedures().BackupFirmware(folder, &kept), 0);
    expected[kept] = firmware[turn % 2];
  }
  // All at once.
  std::vector<std::string> kept(kRuns);
  // -1 marks a thread that never stored its result.
  std::vector<int> results(kRuns, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back(
        [&, i] { results[i] = runs[i]->session.procedures().BackupFirmware(folder, &kept[i]); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    ASSERT_EQ(results[i], 0) << testing::PrintToString(runs[i]->dialogs.log());
    expected[kept[i]] = firmware[i];
  }
  BackupStore store(folder);
  const auto list = store.List();
  // Six backups in turns plus six at once: twelve records, one for each distinct kept name.
  ASSERT_EQ(list.size(), expected.size());
  for (const auto& record : list) {
    const std::string path = store.PathOf(record.file);
    // The path that BackupFirmware reported must be the one that the store gives for the record.
    ASSERT_TRUE(expected.count(path)) << path;
    EXPECT_EQ(testing_support::ReadFileBytes(path), expected[path]);
    EXPECT_TRUE(record.hash_matches) << path;
    std::string error;
    // Load succeeds only if the backup's raw dump is its own, not another run's.
    EXPECT_TRUE(store.Load(path, &error)) << error;  // its raw dump is its own
  }
}

// The camera runs an image only from its own DRAM address: one sent anywhere else is refused
// or never burnt, through the firmware setup and through the direct download alike.
TEST_F(FlasherTest, ACameraRefusesADramAddressOtherThanItsOwn) {
  // Each address is paired with a camera in the state needing a restart (0) and one running its
  // core (5). Every pass adds a new camera, so camera() is always the fresh one.
  for (const uint32_t dram : {0xFFFFFFFFu, 0x3FFFFFu, 0x80000000u}) {
    for (const uint8_t state : {uint8_t{0}, uint8_t{5}}) {
      SCOPED_TRACE(testing::Message() << std::hex << dram << " state " << int{state});
      CameraConfig config;
      config.isp_state = state;
      UseCamera(config);
      settings_.DramAddress = dram;
      dialogs_.ClearLog();
      RunWorkItem(2);
      EXPECT_FALSE(camera().Storage(0x10000));
      // The failure line depends on the path: the restart path fails with "ISP Fail!", the direct
      // path with "ISP Write File Fail.".
      EXPECT_TRUE(LogHas(state == 0 ? "ISP Fail!" : "ISP Write File Fail."));
      EXPECT_FALSE(LogHas("Read Verify Success !!!"));
      EXPECT_TRUE(dialogs_.buttons_enabled());
    }
  }
}

TEST_F(FlasherTest, FailedCommitSkipsVerificationAndPowerDown) {
  startup_.AutoPowerDown = 1;
  // The camera reports no storage, so the commit fails.
  camera().UpdateFaults([](CameraFaults& f) { f.no_storage = true; });
  RunWorkItem(2);
  // The commit fails, so there is no verification, 7, before the end.
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_TRUE(LogHas("ISP Fail.  Storage not existed."));
  EXPECT_FALSE(Requested(kReqPrepareRead));
  EXPECT_FALSE(camera().powered_down());
  // No read-back file is made when the commit fails.
  EXPECT_FALSE(fs::exists(settings_.FwFile + ".raw"));
}

TEST_F(FlasherTest, CameraWithItsCoreAddressGetsTheCoreThere) {
  CameraConfig config;
  // In state 1 the camera reports its own core address. The settings take it, and the core goes
  // there.
  config.isp_state = 1;
  config.core_address = 4096;
  UseCamera(config);
  RunWorkItem(1);
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_EQ(settings_.CoreAddress, 4096u);
  EXPECT_EQ(camera().Memory(4096), Bytes(dir_.Read("core.bin")));
  // The parameter file is not sent in this state: the log starts with the core.
  EXPECT_EQ(dialogs_.log().front(), "Download " + settings_.IspFile + " ...");
  EXPECT_TRUE(LogHas("ISP Write File OK !!!"));
}

TEST_F(FlasherTest, CameraRunningItsCoreTakesTheImageDirectly) {
  CameraConfig config;
  // In state 3 the camera runs its core, so the image goes straight to it without a restart.
  config.isp_state = 3;
  UseCamera(config);
  settings_.WorkItem = WorkItem::kBurn;
  dispatcher_.Post(IspStart);
  // No arrival is needed, so a single run to idle finishes the work item.
  dispatcher_.RunUntilIdle();  // no arrival needed
  EXPECT_EQ(events_, (std::vector<int>{0, 5, 3, 11}));
  EXPECT_EQ(dialogs_.log().front(), "Download firmware " + settings_.FwFile + " ...");
  EXPECT_TRUE(LogHas("ISP Write File OK !!!"));
  // The direct path sends the image to DRAM with no firmware setup, and the camera stores it from
  // there.
  EXPECT_FALSE(camera().last_firmware_setup());
  auto burnt = Bytes(dir_.Read("fw.bin"));
  burnt.resize((burnt.size() + 255) / 256 * 256, 0);
  EXPECT_EQ(camera().Memory(0x400000), burnt);
  EXPECT_EQ(camera().Storage(0x10000), burnt);
}

TEST_F(FlasherTest, ParameterOnlyNeverDisablesTheButtons) {
  for (int chip : {10, 3}) {
    startup_.ChipID = chip;
    events_.clear();
    // Clears the requests, so Requested sees only this chip's run.
    camera().ClearRequests();
    settings_.WorkItem = WorkItem::kParamOnly;
    dispatcher_.Post(IspStart);
    dispatcher_.RunUntilIdle();
    EXPECT_EQ(events_, (std::vector<int>{0, 11})) << chip;
    EXPECT_EQ(dialogs_.log().back(), "Parameter download OK.") << chip;
    // Only chip 10 sends a transfer setup, and no chip asks the ISP state.
    EXPECT_EQ(Requested(kReqTransferSetup), chip == 10) << chip;
    EXPECT_FALSE(Requested(kReqGetIspState)) << chip;
  }
  const auto buttons = dialogs_.buttons();
  // Every recorded button state is "on": the parameter-only run never turns them off.
  EXPECT_TRUE(std::all_of(buttons.begin(), buttons.end(), [](bool b) { return b; }));
  EXPECT_EQ(camera().Memory(0x1000), Bytes(dir_.Read("param.txt")));
}

TEST_F(FlasherTest, ResourceReadOutExportsIntoTheChosenFolder) {
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  // files.ini gives resources their names: Res_0x100.res becomes main.bin (the 5000-byte image)
  // and Res_0x1.res in RawA becomes one.res.
  ini::WriteProfileString((out / "files.ini").string(), "FW", "Res_0x100.res", "main.bin");
  ini::WriteProfileString((out / "files.ini").string(), "RawA File List", "Res_0x1.res", "one.res");
  // The read-out returns the same dump that a verified burn reads back.
  camera().UpdateConfig([this](CameraConfig& c) { c.resource_image = Bytes(raw_); });
  // The answer to the folder browser, taken by the read-out when it asks for the folder.
  dialogs_.dialogs.QueueFolder(out.string());
  RunWorkItem(3);
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_EQ(dialogs_.log().back(), "Read Resource Files Success !!!");
  EXPECT_EQ(dialogs_.dialogs.folder_requests().size(), 1u);
  EXPECT_EQ(settings_.ReadPath, out.string());
  EXPECT_TRUE(fs::exists(out / "fw.bin.raw"));
  EXPECT_TRUE(fs::exists(out / "fw.bin.brn"));
  // The image comes out at 5000 bytes under the name that files.ini gave it.
  EXPECT_EQ(fs::file_size(out / "main.bin"), 5000u);
  EXPECT_EQ(fs::file_size(out / "A" / "one.res"), 100u);
  // Resources without a name in files.ini keep Res_0x<hex id>.res: id 2 becomes Res_0x2.res and id
  // 130 becomes Res_0x82.res. The first section goes to A and the second to B.
  EXPECT_EQ(fs::file_size(out / "A" / "Res_0x2.res"), 50u);
  EXPECT_EQ(fs::file_size(out / "B" / "Res_0x82.res"), 10u);
  EXPECT_TRUE(dialogs_.dialogs.boxes().empty());  // nothing to overwrite the first time

  // The second read-out asks before overwriting; Cancel leaves the files alone.
  const auto before = fs::last_write_time(out / "fw.bin.brn");
  // Even with only the BRN file left from before, the read-out still asks before overwriting.
  fs::remove(out / "fw.bin.raw");  // only the BRN file of the earlier read remains
  events_.clear();
  camera().ClearRequests();
  dialogs_.dialogs.QueueFolder(out.string());
  // Cancel at the overwrite box: nothing may be read or written.
  dialogs_.dialogs.QueueAnswer(platform::Answer::kCancel);
  RunWorkItem(3);
  ASSERT_EQ(dialogs_.dialogs.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.dialogs.boxes()[0].title, "Get resource files");
  EXPECT_EQ(dialogs_.dialogs.boxes()[0].text, "Files are existed, do you want to overwrite them?");
  // The browser starts at the folder chosen last.
  EXPECT_EQ(dialogs_.dialogs.folder_requests().back(), "Select read path:|" + out.string());
  EXPECT_FALSE(Requested(kReqPrepareRead));
  EXPECT_FALSE(fs::exists(out / "fw.bin.raw"));
  EXPECT_EQ(fs::last_write_time(out / "fw.bin.brn"), before);
  EXPECT_EQ(events_.back(), IspEnd);
}

TEST_F(FlasherTest, ExportThatStopsEarlyIsReportedAndStaysInItsFolder) {
  const fs::path out = dir_.path() / "deep" / "out";
  fs::create_directories(out);
  // The name given for Res_0x2.res climbs three folders up with backslashes. The export stops at
  // that entry.
  ini::WriteProfileString((out / "files.ini").string(), "RawA File List", "Res_0x2.res",
                          "..\\..\\..\\evil.res");
  camera().UpdateConfig([this](CameraConfig& c) { c.resource_image = Bytes(raw_); });
  dialogs_.dialogs.QueueFolder(out.string());
  RunWorkItem(3);
  EXPECT_EQ(dialogs_.log().back(), "Export Resource Files Fail !!!");
  // The export only says why it stopped; the read-out shows the box for it.
  ASSERT_EQ(dialogs_.dialogs.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.dialogs.boxes()[0].title, "flasher_procedures_test");
  EXPECT_EQ(dialogs_.dialogs.boxes()[0].text, "Export file error, break!");
  // Res_0x1.res comes before the bad entry and is exported under its own name, since this
  // files.ini gives it none.
  EXPECT_TRUE(fs::exists(out / "A" / "Res_0x1.res"));  // the entry before the bad one
  // No file of that name may appear anywhere in the test folder, nor in the folder above it.
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename(), "evil.res") << entry.path();
  }
  EXPECT_FALSE(fs::exists(dir_.path().parent_path() / "evil.res"));
  EXPECT_TRUE(dialogs_.buttons_enabled());
}

TEST_F(FlasherTest, CancelledFolderBrowserEndsTheReadOutSilently) {
  camera().UpdateConfig([this](CameraConfig& c) { c.resource_image = Bytes(raw_); });
  dialogs_.dialogs.QueueFolder(std::nullopt);
  RunWorkItem(3);
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 5, 11}));
  EXPECT_EQ(dialogs_.log().back(), "ISP Version(3,2,1,0)");
  EXPECT_FALSE(Requested(kReqPrepareRead));
  EXPECT_TRUE(dialogs_.buttons_enabled());
}

// Every fault ends the work item with its line and the buttons back.
TEST_F(FlasherTest, FaultsEndTheWorkItemWithTheirLine) {
  // Each case runs its work item with its own timeout. `before` changes the camera at the start,
  // and `at_verify` changes its faults only once the verification begins.
  struct Case {
    const char* name;
    int work_item;
    int timeout_sec;
    std::function<void(SimulatedCamera&)> before;  // at the start
    std::function<void(CameraFaults&)> at_verify;  // once the burn is committed
    const char* line;
  } cases[] = {
      {"absent", 1, 30, [](SimulatedCamera& c) { c.Unplug(); }, nullptr,
       "USB Connection Error !!!"},
      {"absent read", 3, 30, [](SimulatedCamera& c) { c.Unplug(); }, nullptr,
       "USB Connection Error !!!"},
      {"busy", 1, 30, [](SimulatedCamera& c) { c.UpdateFaults([](auto& f) { f.busy = true; }); },
       nullptr, "ISP Busy!"},
      {"no storage", 1, 30,
       [](SimulatedCamera& c) { c.UpdateFaults([](auto& f) { f.no_storage = true; }); }, nullptr,
       "ISP Fail.  Storage not existed."},
      {"burn timeout", 1, 3,
       [](SimulatedCamera& c) { c.UpdateFaults([](auto& f) { f.never_done = true; }); }, nullptr,
       "ISP Write File Timeout !!!"},
      {"no polls", 1, 0, nullptr, nullptr, "ISP Write File Timeout !!!"},
      {"done byte 2", 1, 30,
       [](SimulatedCamera& c) { c.UpdateFaults([](auto& f) { f.done_byte = 2; }); }, nullptr,
       "ISP Write File Timeout !!!"},
      {"bulk write fails", 1, 30,
       [](SimulatedCamera& c) { c.UpdateFaults([](auto& f) { f.bulk_write_fails = true; }); },
       nullptr, "  Fail!"},
      {"short bulk write", 1, 30,
       [](SimulatedCamera& c) { c.UpdateFaults([](auto& f) { f.leave_bus_after = 100; }); },
       nullptr, "  Fail!"},
      {"read timeout", 2, 30, nullptr, [](CameraFaults& f) { f.never_done = true; },
       "ISP Read File Fail.  Wait timeout"},
      {"short read", 2, 30, nullptr, [](CameraFaults& f) { f.short_read = 10; }, "  Fail!"},
      {"leaves during read", 2, 30, nullptr, [](CameraFaults& f) { f.leave_bus_after = 20; },
       "Read Resource Fail !!!"},
      {"length beyond reason", 2, 30, nullptr,
       [](CameraFaults& f) { f.reported_read_length = 0xF0000000u; }, "Read Resource Fail !!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own folder, clock, camera and session, so no fault, file or registration
    // carries over to the next case.
    testing_support::TempDir dir;
    testing_support::VirtualTimerClock timers;
    SimulatorTransport transport(timers);
    SimulatedCamera& camera = transport.AddCamera();
    testing_support::RecordingDialogServices dialogs;
    FlasherSession session({transport, timers, timers, dialogs, dir.path().string()});
    session.set_transfer_sizes(kChipSizes);
    session.procedures().set_backup({false, ""});  // the faults meet the burn itself
    // Copies the fixture's chip, settings and files, then sets only this case's timeout.
    session.startup() = startup_;
    IspSettings& settings = session.settings();
    settings = settings_;
    settings.IspTimeoutSec = c.timeout_sec;
    IspDispatcher& dispatcher = session.dispatcher();
    std::vector<int> events;
    dispatcher.SetObserver([&](int id, bool handled) {
      if (handled) events.push_back(id);
      // Faults applied at IspVerify meet the read-back while the burn itself passes.
      if (id == IspVerify && c.at_verify) camera.UpdateFaults(c.at_verify);
    });
    // With no read-back file from before, "length beyond reason" can show that nothing was
    // written.
    fs::remove(settings.FwFile + ".raw");
    if (c.before) c.before(camera);
    settings.WorkItem = static_cast<WorkItem>(c.work_item);
    // A read-out needs the browser's answer, or it ends silently before the fault is met.
    if (c.work_item == 3) dialogs.dialogs.QueueFolder(dir.path().string());
    dispatcher.Post(IspStart);
    dispatcher.RunUntilIdle();
    timers.AdvanceAndRun(std::chrono::seconds(10));
    transport.Service();
    dispatcher.RunUntilIdle();
    const auto log = dialogs.log();
    EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), IspEnd);
    EXPECT_TRUE(dialogs.buttons_enabled());
    EXPECT_FALSE(dispatcher.ArrivalRegistered());
    EXPECT_FALSE(std::find(log.begin(), log.end(), "Read Verify Success !!!") != log.end());
    if (std::string(c.name) == "burn timeout") {
      // Three polls five seconds apart, and not one more.
      int polls = 0;
      for (const auto& r : camera.ControlRequests()) {
        polls += r.request == kReqGetStatus && r.index == kStatusDoneIndex;
      }
      // One request of that kind checks the storage, and three more are the done-polls within the
      // three-second timeout.
      EXPECT_EQ(polls, 1 + 3);  // the storage check, then the polls
    }
    if (std::string(c.name) == "length beyond reason") {
      // The reported length is above the read limit, so nothing is read and no file is made.
      EXPECT_FALSE(fs::exists(settings.FwFile + ".raw")) << "nothing read, nothing replaced";
    }
  }
}

TEST_F(FlasherTest, HangingBulkReadShowsTheWatchdogBoxOnce) {
  on_event_ = [this](int id) {
    // One bulk read hangs, from the verification on.
    if (id == IspVerify) camera().UpdateFaults([](CameraFaults& f) { f.hanging_reads = 1; });
  };
  RunWorkItem(2);
  const auto boxes = dialogs_.dialogs.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Corvane ISP");
  // The watchdog box carries the ISP's caption and error code 27, and it is shown only once.
  EXPECT_NE(boxes[0].text.find("Error 27"), std::string::npos);
  // The read goes on when the camera delivers after all.
  EXPECT_TRUE(LogHas("Read Verify Success !!!"));
}

TEST_F(FlasherTest, EscWhileWaitingLeavesTheCamerasReturnUnanswered) {
  // The camera returns three seconds after its restart, so Esc can come first.
  camera().UpdateFaults([](CameraFaults& f) { f.return_after = std::chrono::seconds(3); });
  settings_.WorkItem = WorkItem::kBurn;
  dispatcher_.Post(IspStart);
  dispatcher_.RunUntilIdle();
  // IspEnd posted during the wait, as Esc would post it.
  dispatcher_.Post(IspEnd);  // Esc
  dispatcher_.RunUntilIdle();
  LetCameraReturn();
  // The run ends at 11 before the burn's 5. The later arrival is not handled.
  EXPECT_EQ(events_, (std::vector<int>{0, 3, 11}));
  EXPECT_FALSE(Requested(kReqStartBurn));
  // The camera did return, yet no burn started.
  EXPECT_GE(camera().arrivals(), 1);
  EXPECT_TRUE(dialogs_.buttons_enabled());
}

TEST_F(FlasherTest, UnknownIdsEndTheWorkItem) {
  camera().UpdateFaults([](CameraFaults& f) { f.return_after = std::chrono::seconds(3); });
  settings_.WorkItem = WorkItem::kBurn;
  dispatcher_.Post(IspStart);
  dispatcher_.RunUntilIdle();
  // An id that the dispatcher does not know ends the work item with its log line.
  dispatcher_.Post(9);
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(dialogs_.log().back(), "  Unknow Isp Msg Id ... 9");
  EXPECT_FALSE(dispatcher_.ArrivalRegistered());
  dispatcher_.Post(IspStart);
  dispatcher_.RunUntilIdle();
  const size_t lines = dialogs_.log().size();
  // Posting 4 here adds no line to the log.
  dispatcher_.Post(4);
  dispatcher_.RunUntilIdle();
  EXPECT_EQ(dialogs_.log().size(), lines);
  EXPECT_TRUE(dialogs_.buttons_enabled());
  LetCameraReturn();
  EXPECT_FALSE(Requested(kReqStartBurn));
}

// Whatever state byte the camera answers, the burn goes through the path that state calls for.
TEST_F(FlasherTest, AnyIspStateLeadsToACommittedBurn) {
  // Every state byte, known or not, must end in a burn. Each gets a fresh camera through
  // UseCamera.
  for (int state : {0, 1, 2, 3, 7, 128, 255}) {
    SCOPED_TRACE(state);
    CameraConfig config;
    config.isp_state = static_cast<uint8_t>(state);
    SimulatedCamera& camera = UseCamera(config);
    events_.clear();
    dialogs_.ClearLog();
    RunWorkItem(1);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.back(), IspEnd);
    EXPECT_TRUE(dialogs_.buttons_enabled());
    EXPECT_TRUE(LogHas("ISP Write File OK !!!"));
    EXPECT_TRUE(camera.Storage(0x10000));
    // The parameter file goes to 0x1000 only on the path taken for state 0.
    EXPECT_EQ(camera.Memory(0x1000).has_value(), state == 0);
  }
}

TEST_F(FlasherTest, MissingAndEmptyFilesEndTheWorkItemNamingTheFile) {
  const std::string gone = dir_.File("gone.bin");
  const std::string empty = dir_.Write("empty.bin", "");
  struct Case {
    // A pointer to the setting that the case points elsewhere: parameter, core or firmware file.
    std::string IspSettings::*file;
    std::string path;
    Strings lines;
  } cases[] = {
      {&IspSettings::ParamFile, gone, {"Open file error...", "  " + gone + " not found"}},
      {&IspSettings::IspFile, gone, {"Open file error...", "  " + gone + " not found"}},
      {&IspSettings::FwFile,
       gone,
       {"Download firmware " + gone + " ...", "  " + gone + " not found"}},
      // An empty file would go out as nothing and be reported as burnt.
      {&IspSettings::ParamFile,
       empty,
       {"Open file error...", "  " + empty + ": the file is empty"}},
      {&IspSettings::IspFile, empty, {"Open file error...", "  " + empty + ": the file is empty"}},
      {&IspSettings::FwFile,
       empty,
       {"Download firmware " + empty + " ...", "  " + empty + ": the file is empty"}},
  };
  for (const auto& c : cases) {
    IspSettings saved = settings_;
    // Only that one file is changed, and the saved settings are restored after each case.
    settings_.*c.file = c.path;
    events_.clear();
    dialogs_.ClearLog();
    RunWorkItem(1);
    const Strings log = dialogs_.log();
    // Both lines must come one after the other, in that order.
    EXPECT_NE(std::search(log.begin(), log.end(), c.lines.begin(), c.lines.end()), log.end())
        << c.lines[1];
    // The work item ends right after the start, without a restart (3) or a burn.
    EXPECT_EQ(events_, (std::vector<int>{0, 11})) << c.lines[1];
    settings_ = saved;
  }
  EXPECT_FALSE(Requested(kReqStartBurn));
  EXPECT_FALSE(camera().last_firmware_setup());
}

TEST_F(FlasherTest, UnreadableSettingSendsNothing) {
  // A setting of Isp.ini that could not be read, together with its raw text, as the error line
  // quotes it.
  settings_.Refused = "CoreAddressQ960=0x2000g";
  const std::string line =
      "Isp.ini [Q960] CoreAddressQ960=0x2000g: not a number (decimal or 0x hex). Nothing is sent "
      "to the camera.";
  // Every work item, the parameter-only one included, refuses to send anything.
  for (int work_item : {0, 1, 2, 3}) {
    dialogs_.ClearLog();
    RunWorkItem(work_item);
    EXPECT_TRUE(LogHas(line)) << work_item;
    EXPECT_TRUE(dialogs_.buttons_enabled()) << work_item;
  }
  // Not one control request reached the camera in the four runs.
  EXPECT_TRUE(camera().ControlRequests().empty());
}

TEST_F(FlasherTest, ReadBackThatIsNotTheWholeImageFails) {
  struct Case {
    const char* name;
    std::optional<uint32_t> read_length;  // what the camera reports for the read-back
    std::string line;
  } cases[] = {
      // A file without the BRN layout comes back as the camera holds it, block fill included.
      {"bare image with its fill", std::nullopt, "  Read back 1024 of 1000 bytes."},
      {"nothing read back", 0u, "Convert BRN File Fail !!!"},
      {"half read back", 512u, "Convert BRN File Fail !!!"},
  };
  // A file without the BRN layout: the burn rounds it up to 1024 bytes, and the read-back brings
  // back all 1024.
  settings_.FwFile = dir_.Write("bare.bin", Pattern(1000, 9));
  for (const auto& c : cases) {
    on_event_ = [&](int id) {
      // Only cases with a length make the camera report it, and only from the verification on.
      if (id == IspVerify && c.read_length) {
        // The lambda holds `c` by reference and is cleared after each run, before the loop moves
        // on.
        camera().UpdateFaults([&](CameraFaults& f) { f.reported_read_length = c.read_length; });
      }
    };
    dialogs_.ClearLog();
    RunWorkItem(2);
    on_event_ = nullptr;
    // Resets the faults so that the next case starts clean.
    camera().UpdateFaults([](CameraFaults& f) { f = CameraFaults{}; });
    EXPECT_TRUE(LogHas(c.line)) << c.name << testing::PrintToString(dialogs_.log());
    EXPECT_FALSE(LogHas("Read Verify Success !!!")) << c.name;
  }
}

#ifndef _WIN32  // the file size limit (rlimit) is POSIX
TEST_F(FlasherTest, FailedReadBackKeepsTheFileOfTheLastOne) {
  struct Case {
    const char* name;
    std::function<void(CameraFaults&)> fault;
    const char* line;
  } cases[] = {
      {"short upload", [](CameraFaults& f) { f.short_read = 100; }, "  Fail!"},
      {"camera gone mid-upload", [](CameraFaults& f) { f.leave_bus_after = 1000; }, "  Fail!"},
  };
  const std::string raw_path = settings_.FwFile + ".raw";
  // A full disk: the new file cannot be written whole, the old one stays.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  on_event_ = [&](int id) {
    if (id != IspVerify) return;
    rlimit small = saved;
    // A limit of 1000 bytes is below the length of the raw dump, so the new file cannot be written
    // whole, just as on a full disk.
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
  };
  testing_support::WriteFileBytes(raw_path, "the last read-back");
  dialogs_.ClearLog();
  RunWorkItem(2);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  on_event_ = nullptr;
  EXPECT_TRUE(LogHas("Read Resource Fail !!!")) << testing::PrintToString(dialogs_.log());
  // The file from before is left as it was.
  EXPECT_EQ(dir_.Read("fw.bin.raw"), "the last read-back");
  for (const auto& c : cases) {
    testing_support::WriteFileBytes(raw_path, "the last read-back");
    camera().UpdateFaults([](CameraFaults& f) { f = CameraFaults{}; });
    on_event_ = [&](int id) {
      if (id == IspVerify) camera().UpdateFaults(c.fault);
    };
    dialogs_.ClearLog();
    RunWorkItem(2);
    on_event_ = nullptr;
    EXPECT_TRUE(LogHas(c.line)) << c.name;
    EXPECT_TRUE(LogHas("Read Resource Fail !!!")) << c.name;
    EXPECT_EQ(dir_.Read("fw.bin.raw"), "the last read-back") << c.name;
    camera().UpdateFaults([](CameraFaults& f) { f = CameraFaults{}; });
    // Lets the camera's return arrive before the next case.
    transport_.Service();
  }
  // No half-written file is left beside it.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    // Nothing named like a working file of the read-back (".new-") may be left in the folder.
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
  }
}
#endif

class SingleFileBurnTest : public FlasherTest {
 protected:
  SingleFileBurnTest() {
    // The single-file burn uses the start sizes, not the chip's.
    session_.set_transfer_sizes(kStartSizes);
    startup_.ChipID = 0;
  }
};

TEST_F(SingleFileBurnTest, LinkedBadPixelTableSitsJustBeforeTheLastByte) {
  startup_.LinkFlag = 1;
  const std::string table = Pattern(512, 4);
  startup_.BadpixelFile = dir_.Write("badpixel.bin", table);
  const std::string image = Pattern(200000, 5);
  // The burn starts by emptying the log, so this earlier line must be gone.
  dialogs_.AddLog("earlier line");
  EXPECT_EQ(procedures_.SingleFileBurn(dir_.Write("single.bin", image)), 0);
  EXPECT_EQ(dialogs_.log(), Strings{"ISP Write File OK."});
  const auto sent = camera().single_file_image();
  ASSERT_TRUE(sent);
  // With the link flag on, the image fills 4096 blocks of 128 bytes: 4096 * 128 = 524288 = 0x80000
  // bytes.
  ASSERT_EQ(sent->size(), 4096u * 128);
  EXPECT_EQ(std::string(sent->begin(), sent->begin() + 200000), image);
  // The 512-byte table ends at 0x7FFFF, one byte before the end. It occupies 0x7FFFF - 512 up to
  // that point.
  EXPECT_EQ(std::string(sent->begin() + 0x7FFFF - 512, sent->begin() + 0x7FFFF), table);
  EXPECT_EQ(sent->back(), 0xFF);
  // The fill between the image and the table is 0xFF, and so is the last byte.
  EXPECT_EQ((*sent)[200000], 0xFF);
  const auto requests = camera().ControlRequests();
  const auto setup = std::find_if(requests.begin(), requests.end(),
                                  [](const auto& r) { return r.request == kReqWriteSetup; });
  ASSERT_NE(setup, requests.end());
  // The write setup carries the block count, 4096.
  EXPECT_EQ(setup->value, 4096);
  // The burn paused at least four seconds on the virtual clock.
  EXPECT_GE(timers_.slept(), std::chrono::milliseconds(4000));
}

TEST_F(SingleFileBurnTest, PlainFileIsFilledWithZeros) {
  const std::string image = Pattern(1000, 6);
  EXPECT_EQ(procedures_.SingleFileBurn(dir_.Write("single.bin", image)), 0);
  const auto sent = camera().single_file_image();
  ASSERT_TRUE(sent);
  // Without the link flag, the image is rounded to whole 128-byte blocks and filled with zeros:
  // 1000 bytes become 8 blocks, 1024 bytes.
  ASSERT_EQ(sent->size(), 1024u);
  EXPECT_EQ(std::string(sent->begin(), sent->begin() + 1000), image);
  EXPECT_TRUE(std::all_of(sent->begin() + 1000, sent->end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(SingleFileBurnTest, WhatCannotBeSentIsRefusedBeforeAnythingGoesOut) {
  struct Case {
    const char* name;
    int link_flag;
    size_t table_size;
    size_t image_size;
    int result;
  } cases[] = {
      {"table too short", 1, 255, 1000, -1},
      {"table too long", 1, 1025, 1000, -1},
      {"empty table", 1, 0, 1000, 2},
      {"image beyond 512 KiB", 1, 512, 0x80001, -1},
      {"more than 65535 blocks", 0, 0, 65535u * 128 + 1, -1},
      {"missing table", 1, std::string::npos, 1000, 2},
  };
  for (const auto& c : cases) {
    camera().ClearRequests();
    dialogs_.ClearLog();
    startup_.LinkFlag = c.link_flag;
    // npos marks "no table file at all".
    startup_.BadpixelFile = c.table_size == std::string::npos
                                ? dir_.File("none.bin")
                                : dir_.Write("table.bin", std::string(c.table_size, 'T'));
    const std::string image = dir_.Write("image.bin", std::string(c.image_size, 'I'));
    EXPECT_EQ(procedures_.SingleFileBurn(image), c.result) << c.name;
    EXPECT_TRUE(camera().ControlRequests().empty()) << c.name;
    // Each refusal says why, naming the file.
    EXPECT_EQ(dialogs_.log().size(), 1u) << c.name;
  }
  // A sparse file of 3 GiB is judged from its size: read whole, it would take gigabytes of
  // memory and a long read before the same refusal.
  for (const int link_flag : {0, 1}) {
    startup_.LinkFlag = link_flag;
    startup_.BadpixelFile = dir_.Write("table.bin", std::string(512, 'T'));
    const std::string huge = dir_.Write("huge.bin", "");
    // The file is sparse, so it takes no disk space. Its 3 GiB (3 << 30 bytes) is 25165824 blocks
    // of 128 bytes, far past 65535.
    std::filesystem::resize_file(huge, uint64_t{3} << 30);
    dialogs_.ClearLog();
    EXPECT_EQ(procedures_.SingleFileBurn(huge), -1);
    ASSERT_EQ(dialogs_.log().size(), 1u);
    EXPECT_EQ(dialogs_.log().front(),
              link_flag
                  ? "File " + huge + " is larger than 512 KiB. Nothing sent."
                  : "File " + huge + " needs 25165824 blocks, more than 65535. Nothing sent.");
  }
  startup_.LinkFlag = 0;
  EXPECT_TRUE(camera().ControlRequests().empty());
  dialogs_.ClearLog();
  // A missing file and an empty one both answer 2, each with a line of its own.
  EXPECT_EQ(procedures_.SingleFileBurn(dir_.File("none.bin")), 2);
  EXPECT_EQ(dialogs_.log(), Strings{dir_.File("none.bin") + " not found. Nothing sent."});
  dialogs_.ClearLog();
  EXPECT_EQ(procedures_.SingleFileBurn(dir_.Write("empty.bin", "")), 2);
  EXPECT_EQ(dialogs_.log(), Strings{dir_.File("empty.bin") + ": the file is empty. Nothing sent."});
  EXPECT_TRUE(camera().ControlRequests().empty());
}

TEST_F(SingleFileBurnTest, LargestImageStillGoesOut) {
  // Exactly 65535 blocks of 128 bytes, the most the setup can count, still goes out.
  const std::string image(65535u * 128, 'I');
  EXPECT_EQ(procedures_.SingleFileBurn(dir_.Write("image.bin", image)), 0);
  ASSERT_TRUE(camera().single_file_image());
  EXPECT_EQ(camera().single_file_image()->size(), image.size());
}

// Two runs side by side share nothing: loading the chip's settings switches the transfer sizes
// of its own run only (they were process-wide and broke a single-file burn after a load), and
// each run takes Isp.ini and its relative paths from its own folder.
TEST(FlasherSessionTest, EachRunHasItsOwnSizesAndFolder) {
  testing_support::TempDir one, two;
  // The first folder's firmware path uses a backslash and is relative to that folder. It also sets
  // its own arrival wait of 7 seconds.
  one.Write("Isp.ini", "[Q960]\nFwFile=sub\\fw.bin\n[Usb]\nArrivalWaitSec=7\n");
  two.Write("Isp.ini", "[Q960]\nFwFile=fw.bin\n");
  testing_support::VirtualTimerClock timers;
  SimulatorTransport transport(timers);
  testing_support::RecordingDialogServices dialogs;
  FlasherSession first({transport, timers, timers, dialogs, one.path().string()});
  // Both sessions share one transport, clock and dialogs. Only the folders differ.
  FlasherSession second({transport, timers, timers, dialogs, two.path().string()});
  EXPECT_EQ(first.transfer_sizes().block, kStartBlockSize);
  ASSERT_EQ(first.LoadChipSettings(kChipKvrq960), 0);
  EXPECT_EQ(first.transfer_sizes().block, kChipBlockSize);
  EXPECT_EQ(first.transfer_sizes().chunk, kChipChunkSize);
  // Loading the first session's chip left the second at the start sizes.
  EXPECT_EQ(second.transfer_sizes().block, kStartBlockSize);
  EXPECT_EQ(second.transfer_sizes().chunk, kStartChunkSize);
  // The relative path is resolved against the first folder, with the platform's separators.
  EXPECT_EQ(first.settings().FwFile, one.File(testing_support::NativeSeparators("sub/fw.bin")));
  EXPECT_EQ(first.options().arrival_wait, std::chrono::seconds(7));
  ASSERT_EQ(second.LoadChipSettings(kChipKvrq960), 0);
  EXPECT_EQ(second.settings().FwFile, two.File("fw.bin"));
  // Without the key, the wait is the default.
  EXPECT_EQ(second.options().arrival_wait, std::chrono::seconds(kDefaultArrivalWaitSec));
  // Another chip is refused and changes nothing.
  FlasherSession third({transport, timers, timers, dialogs, two.path().string()});
  // A chip other than the KVRQ960 is refused with -1, and the sizes stay as they were.
  EXPECT_EQ(third.LoadChipSettings(3), -1);
  EXPECT_EQ(third.transfer_sizes().block, kStartBlockSize);
}

}  // namespace
}  // namespace ostrel
