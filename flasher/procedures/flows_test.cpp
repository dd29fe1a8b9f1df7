// Every flow of the flasher against the strict and the kind simulated camera, the whole sequence
// of requests each flow sends pinned by a table in golden/ beside this file, and the backup order
// that only a kind camera lets pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "camera_sim/factory_firmware.h"
#include "camera_sim/simulated_camera.h"
#include "camera_sim/simulator_transport.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/procedures/flasher_session.h"
#include "testing/recording_dialog_services.h"
#include "testing/temp_dir.h"
#include "testing/virtual_timers.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 13 + seed) % 251);
  return s;
}

const char* RequestName(const CameraRequest& r) {
  switch (r.request) {
    case kReqWriteSetup:
      return "WriteSetup";
    case kReqStartBurn:
      return "StartBurn";
    case kReqGetVersion:
      return "GetVersion";
    case kReqGetStatus:
      return "GetStatus";
    case kReqPrepareRead:
      return "PrepareRead";
    case kReqPowerDown:
      return "PowerDown";
    case kReqGetIspState:
      return "GetIspState";
    case kReqSetRomAddress:
      return "SetRomAddress";
    case kReqGetReadInfo:
      return "GetReadInfo";
    case kReqTransferSetup:
      return r.index == kFirmwareSetupIndex ? "FirmwareSetup"
             : r.index == kUploadSetupIndex ? "UploadSetup"
                                            : "DownloadSetup";
    default:
      return "?";
  }
}

// One line per request as the camera saw it; runs of equal lines become one line with a count.
std::string Table(const std::vector<CameraRequest>& requests) {
  std::vector<std::string> lines;
  for (const CameraRequest& r : requests) {
    char line[160];
    if (r.kind == CameraRequest::Kind::kBulkOut || r.kind == CameraRequest::Kind::kBulkIn) {
      std::snprintf(line, sizeof line, "%-8s %u",
                    r.kind == CameraRequest::Kind::kBulkOut ? "bulk-out" : "bulk-in", r.length);
    } else {
      std::snprintf(line, sizeof line, "%-8s 0x%02X %-13s value=0x%04X index=0x%04X length=%u",
                    r.kind == CameraRequest::Kind::kControlIn ? "in" : "out", r.request,
                    RequestName(r), r.value, r.index, r.length);
    }
    std::string text = line;
    if (!r.data.empty()) {
      text += " data=";
      for (size_t i = 0; i < r.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", r.data[i]);
        text += byte;
      }
    }
    lines.push_back(text);
  }
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    size_t n = 1;
    while (i + n < lines.size() && lines[i + n] == lines[i]) ++n;
    out += lines[i] + (n > 1 ? "  x" + std::to_string(n) : "") + "\n";
    i += n;
  }
  return out;
}

std::string GoldenPath(const std::string& name) {
  return std::string(ZELVO_GOLDEN_DIR) + "/" + name + ".txt";
}

// The table of golden/<name>.txt without its comment lines (#); with ZELVO_UPDATE_GOLDEN set the
// file is written from `actual` instead (the comment lines kept).
std::string Golden(const std::string& name, const std::string& actual) {
  std::ifstream in(GoldenPath(name));
  std::string comments, table, line;
  while (std::getline(in, line)) (line.rfind('#', 0) == 0 ? comments : table) += line + "\n";
  if (std::getenv("ZELVO_UPDATE_GOLDEN")) {
    std::ofstream out(GoldenPath(name));
    out << comments << actual;
    return actual;
  }
  return table;
}

enum class Flow {
  kParamOnly,
  kBurn,
  kBurnVerify,
  kBurnBackup,
  kBurnVerifyBackup,
  kRead,
  kSingleFile,
  kRestore,
};

struct FlowCase {
  const char* name;  // also the golden table's name
  Flow flow;
};

const FlowCase kFlows[] = {
    {"param_only", Flow::kParamOnly},
    {"burn", Flow::kBurn},
    {"burn_verify", Flow::kBurnVerify},
    {"burn_backup", Flow::kBurnBackup},
    {"burn_verify_backup", Flow::kBurnVerifyBackup},
    {"read_resources", Flow::kRead},
    {"single_file_burn", Flow::kSingleFile},
    {"restore", Flow::kRestore},
};

// A fresh camera that holds its own firmware and wants parameter file and core; the flasher's
// session with the KVRQ960 settings and sample files.
class FlowRig {
 public:
  explicit FlowRig(CameraMode mode) {
    CameraConfig config;
    config.mode = mode;
    const auto factory = FactoryBrn(CameraFactoryFirmware());
    factory_.assign(factory.begin(), factory.end());
    config.factory_firmware = factory;
    camera_ = &transport_.AddCamera(config);
    session_.set_transfer_sizes(kChipSizes);
    session_.procedures().set_backup({false, backups_});
    IspSettings& s = session_.settings();
    s.ParamAddress = 0x1000;
    s.CoreAddress = 0x20000;
    s.DramAddress = 0x400000;
    s.RomAddress = 0x10000;
    s.SectorAddress = 0x40;
    s.IspTimeoutSec = 30;
    s.ParamFile = dir_.Write("param.txt", Pattern(300, 2));
    s.IspFile = dir_.Write("core.bin", Pattern(5000, 3));
    // A firmware of its own, unlike the camera's: 5000 bytes of image and three resources.
    std::string raw;
    auto be = [&raw](uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i) raw.push_back(static_cast<char>(v >> (8 * i)));
    };
    be(5000, 4);
    raw += Pattern(5000, 1);
    be(2, 4), be(20 + 150, 4), be(1, 2), be(0, 4), be(100, 4), be(2, 2), be(0, 4), be(50, 4);
    raw += Pattern(150, 7) + std::string(2, '\0');
    be(1, 4), be(10 + 10, 4), be(130, 2), be(0, 4), be(10, 4);
    raw += Pattern(10, 9) + std::string(2, '\0');
    std::string brn;
    EXPECT_EQ(ConvertRawToBrn(raw, 256, &brn), 0);
    s.FwFile = dir_.Write("fw.bin", brn);
    session_.startup().ChipID = 10;
    session_.startup().AutoPowerDown = 1;
  }

  // Runs a work item as the window does: start it, then let the camera's restarts pass and its
  // returns arrive until nothing waits.
  void RunWorkItem(int work_item) {
    session_.settings().WorkItem = static_cast<WorkItem>(work_item);
    session_.dispatcher().Post(IspStart);
    session_.dispatcher().RunUntilIdle();
    for (int i = 0; i < 5 && session_.dispatcher().ArrivalRegistered(); ++i) {
      clock_.AdvanceAndRun(std::chrono::seconds(10));
      transport_.Service();
      session_.dispatcher().RunUntilIdle();
    }
  }

  // Runs `flow` from the camera's fresh state; only the flow itself is in the camera's log.
  // Returns what must hold for the flow to count as done, or "" when it did.
  std::string Run(Flow flow) {
    FlasherProcedures& procedures = session_.procedures();
    switch (flow) {
      case Flow::kParamOnly:
        RunWorkItem(0);
        if (Memory(0x1000) != dir_.Read("param.txt")) return "parameter file in place";
        return LogHas("Parameter download OK.") ? "" : "Parameter download OK.";
      case Flow::kBurn:
      case Flow::kBurnVerify:
      case Flow::kBurnBackup:
      case Flow::kBurnVerifyBackup: {
        const bool backup = flow == Flow::kBurnBackup || flow == Flow::kBurnVerifyBackup;
        const bool verify = flow == Flow::kBurnVerify || flow == Flow::kBurnVerifyBackup;
        procedures.set_backup({backup, backups_});
        RunWorkItem(verify ? 2 : 1);
        if (Burnt(dir_.Read("fw.bin").size()) != dir_.Read("fw.bin")) return "firmware burnt";
        if (!LogHas("ISP Write File OK !!!")) return "ISP Write File OK !!!";
        if (verify && !LogHas("Read Verify Success !!!")) return "Read Verify Success !!!";
        if (backup && KeptBackups() != std::vector<std::string>{factory_}) {
          return "the camera's own firmware kept";
        }
        return camera_->powered_down() ? "" : "powered down";
      }
      case Flow::kRead: {
        const fs::path out = dir_.path() / "out";
        fs::create_directories(out);
        dialogs_.dialogs.QueueFolder(out.string());
        RunWorkItem(3);
        if (!LogHas("Read Resource Files Success !!!")) return "Read Resource Files Success !!!";
        std::string brn;
        std::ifstream in(out / "fw.bin.brn", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str() == factory_ ? "" : "the camera's firmware read out";
      }
      case Flow::kSingleFile: {
        const std::string image = Pattern(1000, 5);
        const int result = procedures.SingleFileBurn(dir_.Write("single.bin", image));
        const auto got = camera_->single_file_image();
        if (result != 0 || !got || std::string(got->begin(), got->begin() + 1000) != image) {
          return "single-file image received";
        }
        return LogHas("ISP Write File OK.") ? "" : "ISP Write File OK.";
      }
      case Flow::kRestore: {
        // A backup kept by a burn, then burnt back (kept in its turn first). The camera stays on
        // between the two.
        procedures.set_backup({true, backups_});
        session_.startup().AutoPowerDown = 0;
        RunWorkItem(1);
        session_.startup().AutoPowerDown = 1;
        const std::vector<BackupRecord> kept = BackupStore(backups_).List();
        if (kept.size() != 1) return "a backup to restore";
        const std::string path = BackupStore(backups_).PathOf(kept[0].file);
        camera_->ClearRequests();
        dialogs_.ClearLog();
        BackupRecord record;
        if (procedures.CheckBackup(path, &record) != 0) return "backup checked";
        session_.settings().FwFile = path;
        session_.settings().FwFileID = record.file_id;
        RunWorkItem(2);
        if (Burnt(factory_.size()) != factory_) return "the backup burnt back";
        return LogHas("Read Verify Success !!!") ? "" : "Read Verify Success !!!";
      }
    }
    return "a known flow";
  }

  bool LogHas(const std::string& line) const {
    const auto log = dialogs_.log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  std::string Memory(uint32_t address) const {
    const auto bytes = camera_->Memory(address);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "";
  }
  // The camera's storage at the ROM address without the burn's block fill.
  std::string Burnt(size_t size) const {
    const auto stored = camera_->Storage(0x10000);
    if (!stored || stored->size() < size) return "";
    return std::string(stored->begin(), stored->begin() + static_cast<long>(size));
  }
  std::vector<std::string> KeptBackups() const {
    std::vector<std::string> files;
    for (const BackupRecord& r : BackupStore(backups_).List()) {
      files.push_back(dir_.Read(fs::path(backups_).filename().string() + "/" + r.file));
    }
    return files;
  }

  testing_support::TempDir dir_;
  testing_support::VirtualTimerClock clock_;
  SimulatorTransport transport_{clock_};
  SimulatedCamera* camera_ = nullptr;
  testing_support::RecordingDialogServices dialogs_;
  FlasherSession session_{{transport_, clock_, clock_, dialogs_, dir_.path().string()}};
  std::string backups_ = dir_.File("Backups");
  std::string factory_;
};

class FlowTest : public ::testing::TestWithParam<std::tuple<CameraMode, FlowCase>> {};

// Each flow does what it promises whether the camera is strict or kind where its contract is
// silent; against the strict camera the requests it sends are exactly its golden table.
TEST_P(FlowTest, PassesAndSendsItsGoldenRequests) {
  const auto [mode, flow] = GetParam();
  FlowRig rig(mode);
  const std::string missing = rig.Run(flow.flow);
  EXPECT_EQ(missing, "") << ::testing::PrintToString(rig.dialogs_.log());
  if (mode == CameraMode::kStrict) {
    const std::string actual = Table(rig.camera_->Requests());
    EXPECT_EQ(actual, Golden(flow.name, actual)) << GoldenPath(flow.name);
  }
}

INSTANTIATE_TEST_SUITE_P(Flows, FlowTest,
                         ::testing::Combine(::testing::Values(CameraMode::kStrict,
                                                              CameraMode::kKind),
                                            ::testing::ValuesIn(kFlows)),
                         [](const auto& param_info) {
                           return std::string(CameraModeName(std::get<0>(param_info.param))) + "_" +
                                  std::get<1>(param_info.param).name;
                         });

// The order the backup used to take: the new image sent and the camera restarted with it, the
// backup read out, then the commit. A kind camera lets it pass. The strict one reads out the
// image it received instead of its storage, and that read-out overwrites the image: the two
// read-outs of the backup differ, so no backup is kept, and a burn that went on anyway (as the
// old order did) burns the read-out, not the file.
TEST(OldBackupOrderTest, PassesOnlyAgainstAKindCamera) {
  for (CameraMode mode : {CameraMode::kKind, CameraMode::kStrict}) {
    SCOPED_TRACE(CameraModeName(mode));
    FlowRig rig(mode);
    FlasherProcedures& procedures = rig.session_.procedures();
    rig.session_.settings().WorkItem = WorkItem::kBurnAndVerify;
    ASSERT_EQ(procedures.BurnStart(), 0);
    rig.clock_.AdvanceAndRun(std::chrono::seconds(10));
    rig.transport_.Service();
    ASSERT_EQ(rig.camera_->isp_state(), 3);
    std::string kept;
    const int backed_up = procedures.BackupFirmware(rig.backups_, &kept);
    std::string backup;
    if (backed_up == 0) {
      std::ifstream in(kept, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      backup = bytes.str();
    }
    const int commit = procedures.CommitBurn();
    const int verify = commit == 0 ? procedures.ReadVerify() : commit;
    const std::string burnt = rig.Burnt(rig.dir_.Read("fw.bin").size());
    if (mode == CameraMode::kKind) {
      EXPECT_EQ(backed_up, 0);
      EXPECT_EQ(backup, rig.factory_);
      EXPECT_EQ(burnt, rig.dir_.Read("fw.bin"));
      EXPECT_EQ(verify, 0);
    } else {
      EXPECT_NE(backed_up, 0);
      // The first read-out was the received image, the second the storage.
      EXPECT_TRUE(rig.LogHas(
          "Backup failed: two read-outs of the camera's firmware differ (5214 and 41967 bytes), "
          "so neither is kept. Check the USB cable and try again."))
          << ::testing::PrintToString(rig.dialogs_.log());
      EXPECT_NE(burnt, rig.dir_.Read("fw.bin"));
      EXPECT_NE(verify, 0);
      EXPECT_TRUE(rig.LogHas("Verify Fail !!!"));
    }
  }
}

}  // namespace
}  // namespace ostrel
