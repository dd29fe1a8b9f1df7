// A burn recorded on the simulated camera and played back: the replay answers the flasher as
// the camera did, and a flasher that sends one request differently is stopped at that step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulator_transport.h"
#include "common/ini/ini_file.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/trace/recording_transport.h"
#include "flasher/trace/replay_transport.h"
#include "flasher/usb/isp_protocol.h"
#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel::trace {
namespace {

namespace fs = std::filesystem;
using brn_fixture::PatternBytes;

// Changes the data of one control request on its way to the camera: the flasher as a later
// version might send it.
class ChangingTransport : public UsbTransport {
 public:
  ChangingTransport(UsbTransport& inner, uint8_t request, std::vector<uint8_t> data)
      : inner_(inner), request_(request), data_(std::move(data)) {}
  std::optional<std::string> FindCamera() override { return inner_.FindCamera(); }
  std::unique_ptr<CameraPipe> OpenPipe(const std::string& path, PipeName pipe) override {
    auto inner = inner_.OpenPipe(path, pipe);
    if (!inner) return nullptr;
    return std::make_unique<Pipe>(std::move(inner), *this);
  }
  std::unique_ptr<ArrivalSubscription> WatchArrivals(std::function<void()> f) override {
    return inner_.WatchArrivals(std::move(f));
  }

 private:
  class Pipe : public CameraPipe {
   public:
    Pipe(std::unique_ptr<CameraPipe> inner, ChangingTransport& owner)
        : inner_(std::move(inner)), owner_(owner) {}
    TransferResult Control(TransferDirection d, uint8_t request, uint16_t value, uint16_t index,
                           std::span<uint8_t> data) override {
      if (request != owner_.request_) return inner_->Control(d, request, value, index, data);
      std::vector<uint8_t> changed = owner_.data_;
      return inner_->Control(d, request, value, index, changed);
    }
    TransferResult Write(std::span<const uint8_t> data) override { return inner_->Write(data); }
    TransferResult Read(std::span<uint8_t> data) override { return inner_->Read(data); }

   private:
    std::unique_ptr<CameraPipe> inner_;
    ChangingTransport& owner_;
  };
  UsbTransport& inner_;
  uint8_t request_;
  std::vector<uint8_t> data_;
};

struct Outcome {
  std::vector<std::string> log;
  std::string raw;     // the verification's read-back
  std::string backup;  // the kept backup's BRN bytes
};

// A verified burn with a backup before it, in `dir`, as the window runs one: the dispatcher's
// steps, the camera's restart passing on `clock`, `service` delivering its return.
Outcome Burn(UsbTransport& transport, testing_support::VirtualTimerClock& clock,
             const std::function<void()>& service, const fs::path& dir) {
  fs::create_directories(dir);
  testing_support::RecordingDialogServices dialogs;
  FlasherSessionParts parts{transport, clock, clock, dialogs, dir.string()};
  parts.options = ProcedureOptions{};
  FlasherSession session(std::move(parts));
  session.set_transfer_sizes(kChipSizes);
  session.procedures().set_backup({true, (dir / "Backups").string()});
  brn_fixture::RawDumpParts image;
  image.image = PatternBytes(70000, 1);  // more than one 64 KiB chunk
  image.section1 = {{1, PatternBytes(100, 2)}};
  image.section2 = {{130, PatternBytes(10, 3)}};
  std::string brn;
  EXPECT_EQ(ConvertRawToBrn(brn_fixture::BuildRawDump(image), 256, &brn), 0);
  auto write = [&](const char* name, const std::string& bytes) {
    testing_support::WriteFileBytes((dir / name).string(), bytes);
    return (dir / name).string();
  };
  IspSettings& s = session.settings();
  s.ParamAddress = 0x1000;
  s.CoreAddress = 0x20000;
  s.DramAddress = 0x400000;
  s.RomAddress = 0x10000;
  s.SectorAddress = 0x40;
  s.ParamFile = write("param.txt", PatternBytes(300, 5));
  s.IspFile = write("core.bin", PatternBytes(5000, 6));
  s.FwFile = write("fw.brn", brn);
  s.WorkItem = WorkItem::kBurnAndVerify;
  session.startup().ChipID = 10;
  session.startup().AutoPowerDown = 1;
  session.dispatcher().Post(IspStart);
  for (int i = 0; i < 100; ++i) {
    session.dispatcher().RunUntilIdle();
    if (!session.dispatcher().ArrivalRegistered()) break;
    clock.AdvanceAndRun(std::chrono::milliseconds(500));
    service();
  }
  Outcome out{dialogs.log(), ini::ReadWholeFile(s.FwFile + ".raw").value_or(""), {}};
  for (const auto& entry : fs::directory_iterator(dir / "Backups")) {
    if (entry.path().extension() == ".brn") {
      out.backup = ini::ReadWholeFile(entry.path().string()).value_or("");
    }
  }
  return out;
}

class ReplayTest : public ::testing::Test {
 protected:
  // Records the burn on the simulated camera once.
  void SetUp() override {
    testing_support::VirtualTimerClock clock;
    SimulatorTransport simulator(clock);
    // A camera from the shop: its own firmware is what the backup keeps.
    CameraConfig camera;
    camera.factory_firmware = FactoryBrn(CameraFactoryFirmware());
    simulator.AddCamera(std::move(camera));
    TraceWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(trace_path_,
                            Json::Object()
                                .Set("ev", Json::String("header"))
                                .Set("format", Json::String(kFormatName))
                                .Set("version", Json::Number(kFormatVersion)),
                            {}, &error))
        << error;
    RecordingTransport recording(simulator, writer, clock);
    recorded_ = Burn(
        recording, clock, [&] { simulator.Service(); }, dir_.path() / "recorded");
    ASSERT_TRUE(writer.Close()) << writer.error();
  }

  Trace Load() {
    std::string error;
    auto trace = ReadTrace(trace_path_, &error);
    EXPECT_TRUE(trace) << error;
    return trace ? std::move(*trace) : Trace{};
  }

  testing_support::TempDir dir_;
  std::string trace_path_ = (dir_.path() / "burn.jsonl").string();
  Outcome recorded_;
};

TEST_F(ReplayTest, ARecordedVerifiedBurnWithBackupReplaysByteForByte) {
  ASSERT_FALSE(recorded_.log.empty());
  EXPECT_EQ(recorded_.log.back(), "Read Verify Success !!!");
  ASSERT_FALSE(recorded_.backup.empty());
  testing_support::VirtualTimerClock clock;
  ReplayTransport replay(Load(), clock);
  const Outcome replayed = Burn(
      replay, clock, [&] { replay.Service(); }, dir_.path() / "replayed");
  EXPECT_EQ(replay.Incomplete(), std::nullopt);
  // Paths differ only by their folder, and the kept backup's name by the local time it was made.
  auto strip = [](std::vector<std::string> log, const std::string& folder) {
    const std::regex made_at("-[0-9]{8}-[0-9]{6}Z");
    // A backup's working files have names of their own for each run.
    const std::regex working(R"(\.ostrel-backup-[0-9a-f]+)");
    for (std::string& line : log) {
      for (size_t at; (at = line.find(folder)) != std::string::npos;) line.erase(at, folder.size());
      line = std::regex_replace(line, made_at, "-TIME");
      line = std::regex_replace(line, working, ".ostrel-backup-RUN");
    }
    return log;
  };
  EXPECT_EQ(strip(replayed.log, (dir_.path() / "replayed").string()),
            strip(recorded_.log, (dir_.path() / "recorded").string()));
  EXPECT_EQ(replayed.raw, recorded_.raw);
  EXPECT_EQ(replayed.backup, recorded_.backup);
}

TEST_F(ReplayTest, AFlasherThatChangesOneRequestIsStoppedAtThatStep) {
  const Trace trace = Load();
  // The step that set the ROM address when the burn was recorded.
  int64_t step = 0;
  for (const TraceEvent& e : trace.events) {
    if (e.kind == EventKind::kControl && e.request == kReqSetRomAddress) step = e.step;
  }
  ASSERT_NE(step, 0);
  testing_support::VirtualTimerClock clock;
  ReplayTransport replay(trace, clock);
  ChangingTransport changed(replay, kReqSetRomAddress, {0x00, 0x00, 0x02, 0x00});
  const Outcome replayed = Burn(
      changed, clock, [&] { replay.Service(); }, dir_.path() / "changed");
  ASSERT_TRUE(replay.difference());
  EXPECT_EQ(*replay.difference(),
            "step " + std::to_string(step) + " (at " +
                std::to_string(trace.events[static_cast<size_t>(step - 1)].t_ms) +
                " ms): the trace holds control out request 0x71 value 0x0 index 0x0 length 4 "
                "data 00000100; the flasher sent control out request 0x71 value 0x0 index 0x0 "
                "length 4 data 00000200");
  EXPECT_EQ(replay.Incomplete(), replay.difference());
  // The run ended there: nothing was verified.
  EXPECT_TRUE(replayed.raw.empty());
}

}  // namespace
}  // namespace ostrel::trace
