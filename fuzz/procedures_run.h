// One run of the flasher's burn, read and verify steps on a given transport, as the fuzzer and
// the seed maker both drive it. Every file of the run lives below `base`: files/ holds the
// parameter file, the ISP core and the firmware (a BRN file), read/ is the read-out folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "flasher/brn/brn_convert.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/procedures/flasher_session.h"
#include "flasher/usb/transfer_sizes.h"
#include "testing/raw_dump_builder.h"
#include "testing/recording_dialog_services.h"
#include "testing/virtual_timers.h"

namespace fuzz {

// Steps of a run, one bit each in the plan, run in this order.
enum ProcedureStep : uint16_t {
  kStepParamFile = 1 << 0,
  kStepBurnStart = 1 << 1,
  kStepCommitBurn = 1 << 2,
  kStepReadVerify = 1 << 3,
  kStepReadStart = 1 << 4,
  kStepResourceFiles = 1 << 5,
  kStepSingleFileBurn = 1 << 6,
  kStepVersions = 1 << 7,
  kStepPowerDown = 1 << 8,
  kPlanAutoPowerDown = 1 << 9,
};

// The largest image a run agrees to read; keeps each run small.
inline constexpr uint64_t kRunReadLimit = 1 << 20;

inline void RunProcedures(ostrel::UsbTransport& transport,
                          testing_support::VirtualTimerClock& clock, uint16_t plan,
                          const std::filesystem::path& base,
                          const std::function<void()>& between_steps) {
  namespace fs = std::filesystem;
  const fs::path files = base / "files";
  const fs::path read = base / "read";
  fs::create_directories(files);
  fs::create_directories(read);
  auto write = [&](const char* name, const std::string& bytes) {
    const std::string path = (files / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  };
  std::string brn;
  ostrel::ConvertRawToBrn(ostrel::brn_fixture::BuildRawDump(ostrel::brn_fixture::SmallDump()), 256,
                          &brn);

  testing_support::RecordingDialogServices dialogs;
  dialogs.dialogs.QueueFolder(read.string());
  ostrel::ProcedureOptions options;
  options.max_read_length = kRunReadLimit;
  // The steps run one by one here; the session's dispatcher only collects what they post.
  ostrel::FlasherSession session(
      {transport, clock, clock, dialogs, files.string(), nullptr, nullptr, options});
  session.set_transfer_sizes(ostrel::kChipSizes);
  ostrel::IspContext& ctx = session.context();
  ostrel::IspSettings& settings = session.settings();
  settings.ParamAddress = 0x1000;
  settings.CoreAddress = 0x20000;
  settings.DramAddress = 0x400000;
  settings.RomAddress = 0x10000;
  settings.SectorAddress = 0x40;
  settings.ParamFile = write("param.bin", ostrel::brn_fixture::PatternBytes(300, 1));
  settings.IspFile = write("core.bin", ostrel::brn_fixture::PatternBytes(3000, 2));
  settings.FwFile = write("fw.bin", brn);
  settings.IspTimeoutSec = 5;
  settings.WorkItem = ostrel::WorkItem::kRead;
  ostrel::StartupConfig& startup = session.startup();
  startup.ChipID = ostrel::kChipKvrq960;
  startup.AutoPowerDown = (plan & kPlanAutoPowerDown) ? 1 : 0;
  ostrel::FlasherProcedures& procedures = session.procedures();

  const std::pair<uint16_t, std::function<void()>> steps[] = {
      {kStepParamFile, [&] { procedures.DownloadParamFile(); }},
      {kStepBurnStart, [&] { procedures.BurnStart(); }},
      {kStepCommitBurn, [&] { procedures.CommitBurn(); }},
      {kStepReadVerify, [&] { procedures.ReadVerify(); }},
      {kStepReadStart, [&] { procedures.ReadStart(); }},
      {kStepResourceFiles, [&] { procedures.GetResourceFiles(); }},
      {kStepSingleFileBurn, [&] { procedures.SingleFileBurn(settings.FwFile); }},
      {kStepVersions,
       [&] {
         std::array<uint8_t, 8> version{};
         procedures.GetFwVersion(version);
         ostrel::VersionCheck(ctx, dialogs);
       }},
      {kStepPowerDown, [&] { procedures.PowerDown(); }},
  };
  for (const auto& [bit, step] : steps) {
    if ((plan & bit) == 0) continue;
    step();
    between_steps();
  }
  clock.AdvanceAndRun(std::chrono::seconds(10));  // a watchdog still armed fires here
}

}  // namespace fuzz
