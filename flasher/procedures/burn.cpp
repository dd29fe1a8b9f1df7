// The burn procedures: parameter file and ISP core into the camera's memory, the firmware image
// behind FirmwareSetup or DownloadSetup, the commit after the camera's restart, and the
// single-file burn of other chips.
#include <cstdio>
#include <string>
#include <utility>

#include "flasher/config/paths.h"
#include "flasher/procedures/file_image.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/usb/isp_results.h"

namespace ostrel {
namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The whole blocks of an image in memory, zero fill included.
uint32_t ImageBytes(uint32_t size, uint32_t block_size) {
  return BlockCount(size, block_size) * block_size;
}

}  // namespace

struct FlasherProcedures::Firmware {
  explicit Firmware(zelvo::io::LargeBlockPool* memory) : image(memory) {}
  FileImage image;
  uint32_t blocks = 0;
  uint32_t block_size = 0;
};

FlasherProcedures::FlasherProcedures(const IspContext& ctx, DialogServices& dialogs,
                                     IspSettings& settings, StartupConfig& startup,
                                     ArrivalSink& arrival, ProcedureOptions options,
                                     zelvo::io::LargeBlockPool* memory)
    : ctx_(ctx),
      dialogs_(dialogs),
      settings_(settings),
      startup_(startup),
      arrival_(arrival),
      options_(options),
      memory_(memory),
      transfer_buffer_(zelvo::io::LargeBytesFrom(memory)) {
  if (!ctx_.progress) {
    ctx_.progress = [this](uint64_t done, uint64_t total) {
      dialogs_.SetStageProgress(stage_, done, total);
    };
  }
}

void FlasherProcedures::EnterStage(WorkStage stage) {
  stage_ = stage;
  dialogs_.StageStarted(stage);
}

void FlasherProcedures::Log(const std::string& line) { dialogs().AddLog(line); }

void FlasherProcedures::Status(const std::string& text) { dialogs().SetStatusText(text); }

int FlasherProcedures::DownloadFile(const std::string& path, uint32_t address) {
  EnterStage(WorkStage::kDownload);
  // The full path: the file burnt is the one the operator can find.
  Log("Download " + path + " ...");
  FileImage file(memory_);
  const int read = ReadFileImage(path, 1024, &file);
  if (read == kIspFileError) {
    Log("Open file error...");
    Log("  " + file.error);
    return kIspFailed;
  }
  if (read != kIspOk) {
    Log("Alloc Size(" + std::to_string(file.stated_size) + ") error...");
    return kIspFailed;
  }
  Log("  Begin ... " + Hex(address) + "(" + Hex(file.size) + ")");
  dialogs().Repaint();
  const int result = DownloadToDevice(ctx_, file.bytes, address, file.size);
  dialogs().SetProgress(0, 0);
  if (result != kIspOk) {
    Log("  Fail!");
    return kIspFailed;
  }
  Log("  OK!");
  dialogs().Repaint();
  ctx_.clock.SleepFor(std::chrono::milliseconds(1000));
  return kIspOk;
}

bool FlasherProcedures::SettingsReadable() {
  if (settings_.Refused.empty()) return true;
  Log(RefusedSettingLine(settings_));
  return false;
}

int FlasherProcedures::DownloadParamFile() {
  if (!SettingsReadable()) return kIspFailed;
  Status("[Param]: " + settings_.ParamFile);
  return DownloadFile(settings_.ParamFile, settings_.ParamAddress);
}

int FlasherProcedures::AskIspState(IspStateReply* reply) { return GetIspState(ctx_, *reply); }

int FlasherProcedures::BurnStart() {
  if (!SettingsReadable()) return kIspFailed;
  // A backup choice that could not be read stops the burn before anything is sent.
  if (!backup_.refused.empty()) {
    Log(RefusedBackupLine(backup_));
    return kIspFailed;
  }
  IspStateReply state;
  if (AskIspState(&state) != kIspOk) {
    Log("USB Connection Error !!!");
    return kIspFailed;
  }
  if (state.state > 2) {
    // The camera already runs its ISP core: straight to the commit.
    if (BurnFirmwareDirect() != kIspOk) return kIspFailed;
    arrival_.PostIspArrived();
    return kIspOk;
  }
  if (state.state == 0) {
    if (startup_.ChipID == kChipKvrq960 && DownloadParamFile() != kIspOk) return kIspFailed;
  } else {
    // The camera says where its core goes; kept until the next LoadChipSettings.
    settings_.CoreAddress = state.core_address;
  }
  Status("[Isp]: " + settings_.IspFile);
  if (DownloadFile(settings_.IspFile, settings_.CoreAddress) != kIspOk) return kIspFailed;
  Status("[Burn]: " + settings_.FwFile);
  if (BurnFirmware() != kIspOk) return kIspFailed;
  arrival_.RegisterArrivalNotice();
  return kIspOk;
}

int FlasherProcedures::PrepareFirmware(Firmware* firmware) {
  EnterStage(WorkStage::kDownload);
  Log("Download firmware " + settings_.FwFile + " ...");
  const int read = ReadFirmwareImage(&firmware->image);
  if (read != kIspOk) {
    Log("  " + firmware->image.error);
    return read;
  }
  Log("  Write File Prepare...");
  dialogs().Repaint();
  firmware->block_size = SizesOf(ctx_).block;
  firmware->blocks = BlockCount(firmware->image.size, firmware->block_size);
  // The fill is zero bytes up to whole blocks, all inside the buffer.
  const uint32_t whole = ImageBytes(firmware->image.size, firmware->block_size);
  if (firmware->image.bytes.size() < whole) firmware->image.bytes.resize(whole, 0);

  std::array<uint8_t, 1> status{};
  const int result = IspRead(ctx_, kReqGetStatus, kStatusBusyIndex, 0, status);
  if (result != kIspOk) {
    Log("ISP Fail!");
    return result;
  }
  if (status[0] & 1) {
    Log("ISP Busy!");
    return kIspBusy;
  }
  return kIspOk;
}

int FlasherProcedures::BurnFirmware() {
  Firmware firmware(memory_);
  int result = PrepareFirmware(&firmware);
  if (result != kIspOk) return result;
  const auto setup = FirmwareSetupData(settings_.DramAddress, settings_.RomAddress,
                                       settings_.SectorAddress, firmware.blocks);
  result = IspWrite(ctx_, kReqTransferSetup, kFirmwareSetupIndex, 0, setup);
  if (result != kIspOk) {
    Log("ISP Fail!");
    return result;
  }
  Log("  Write File....");
  dialogs().Repaint();
  result = BulkWrite(ctx_, firmware.blocks * firmware.block_size, SizesOf(ctx_).chunk,
                     firmware.image.bytes);
  dialogs().SetProgress(0, 0);
  return result;
}

int FlasherProcedures::BurnFirmwareDirect() {
  Firmware firmware(memory_);
  int result = PrepareFirmware(&firmware);
  if (result != kIspOk) return result;
  const uint32_t total = firmware.blocks * firmware.block_size;
  const auto setup = DownloadSetupData(settings_.DramAddress, total);
  result = IspWrite(ctx_, kReqTransferSetup, kDownloadSetupIndex, 0, setup);
  if (result != kIspOk) {
    Log("ISP Fail!");
    return result;
  }
  Log("  Write File....");
  dialogs().Repaint();
  result = BulkWrite(ctx_, total, SizesOf(ctx_).chunk, firmware.image.bytes);
  dialogs().SetProgress(0, 0);
  return result;
}

int FlasherProcedures::CommitBurn() {
  EnterStage(WorkStage::kBurn);
  // A burn that kept a backup said so when it kept it; one without says so here.
  if (!backup_.enabled) Log("No backup is made before this burn: the backup is off.");
  uint8_t storage = 0;
  if (GetStorageFlag(ctx_, storage) != kIspOk) {
    Log("ISP Fail!");
    return kIspControlFailed;
  }
  if (storage == 0) {
    Log("ISP Fail.  Storage not existed.");
    return kIspFailed;
  }
  // A burn must never go to an address the camera may not have taken.
  int result = IspWrite(ctx_, kReqSetRomAddress, 0, 0, RomAddressData(settings_.RomAddress));
  if (result != kIspOk) {
    Log("ISP Fail!  The camera did not take the ROM address " + Hex(settings_.RomAddress) +
        "; nothing was burnt.");
    return result;
  }
  result = IspCommand(ctx_, kReqStartBurn, 0, 0);
  if (result != kIspOk) {
    Log("ISP Write File Fail.");
    return result;
  }
  const uint32_t polls = settings_.IspTimeoutSec > 0 ? settings_.IspTimeoutSec : 0;
  result = WaitIspDone(ctx_, kBurnPollMs, polls);
  // The done flag ends the burn whatever share of the polls it took.
  if (result == kIspOk) dialogs().StageFinished(WorkStage::kBurn);
  dialogs().SetProgress(0, 0);
  Log(result == kIspOk ? "ISP Write File OK !!!" : "ISP Write File Timeout !!!");
  dialogs().Repaint();
  return result;
}

int FlasherProcedures::SingleFileBurn(const std::string& path) {
  // What no single-file image can hold is refused from its size, before a byte is read: a huge
  // (or sparse) file would otherwise be read whole first.
  if (zelvo::io::InputFile sized; sized.Open(path)) {
    const uint64_t size = sized.size();
    if (startup_.LinkFlag == 1 && size > kLinkedImageSize) {
      Log("File " + path + " is larger than 512 KiB. Nothing sent.");
      return kIspFailed;
    }
    const uint64_t blocks = (size + kStartBlockSize - 1) / kStartBlockSize;
    if (startup_.LinkFlag != 1 && blocks > kMaxWriteSetupBlocks) {
      Log("File " + path + " needs " + std::to_string(blocks) +
          " blocks, more than 65535. Nothing sent.");
      return kIspFailed;
    }
  }
  FileImage file(memory_);
  int result = ReadFileImage(path, 64 * 1024, &file);
  if (result != kIspOk) {
    Log(file.error + ". Nothing sent.");
    return result;
  }
  zelvo::io::LargeBytes image = zelvo::io::LargeBytesFrom(memory_);
  uint32_t image_size = 0;
  if (startup_.LinkFlag == 1) {
    FileImage table;
    result = ReadFileImage(startup_.BadpixelFile, 0, &table);
    if (result != kIspOk) {
      Log(table.error + ". Nothing sent.");
      return result;
    }
    if (table.size < kMinBadpixelSize || table.size > kMaxBadpixelSize) {
      Log("Bad pixel file " + startup_.BadpixelFile + " has " + std::to_string(table.size) +
          " bytes, not 256 to 1024. Nothing sent.");
      return kIspFailed;
    }
    if (file.size > kLinkedImageSize) {
      Log("File " + path + " is larger than 512 KiB. Nothing sent.");
      return kIspFailed;
    }
    const std::vector<uint8_t> linked =
        BuildLinkedImage(file.bytes, file.size, table.bytes, table.size);
    image.assign(linked.begin(), linked.end());
    image_size = static_cast<uint32_t>(kLinkedImageSize);
  } else {
    image = std::move(file.bytes);
    image_size = file.size;
  }
  // The single-file burn always has the start sizes: loading a chip's settings (the read-out
  // of another run, a command line) must not change what this camera is sent.
  const uint32_t block_size = kStartBlockSize;
  const uint32_t blocks = BlockCount(image_size, block_size);
  // WriteSetup counts blocks in 16 bits; a larger image would be announced wrongly.
  if (blocks > kMaxWriteSetupBlocks) {
    Log("File " + path + " needs " + std::to_string(blocks) +
        " blocks, more than 65535. Nothing sent.");
    return kIspFailed;
  }
  if (image.size() < uint64_t{blocks} * block_size) image.resize(blocks * block_size, 0);
  Log("ISP Write File Prepare...");
  dialogs().Repaint();

  std::array<uint8_t, 1> status{};
  result = IspRead(ctx_, kReqGetStatus, kStatusBusyIndex, 0, status);
  if (result != kIspOk) return result;
  if (status[0] & 1) return kIspBusy;
  if (IspCommand(ctx_, kReqWriteSetup, 0, static_cast<uint16_t>(blocks)) != kIspOk) {
    Log("ISP Fail!");
    return kIspStartFailed;
  }
  ctx_.clock.SleepFor(std::chrono::milliseconds(4000));
  EnterStage(WorkStage::kBurn);
  Log("ISP Write File....");
  dialogs().Repaint();
  result = BulkWrite(ctx_, blocks * block_size, kStartChunkSize, image);
  dialogs().SetProgress(0, 0);
  if (result != kIspOk) {
    Log("ISP Fail!");
    return result;
  }
  dialogs().ClearLog();
  Log("ISP Write File OK.");
  dialogs().Repaint();
  return kIspOk;
}

int FlasherProcedures::GetFwVersion(std::array<uint8_t, 8>& out) {
  return ostrel::GetFwVersion(ctx_, out);
}

void FlasherProcedures::PowerDown() { IspCommand(ctx_, kReqPowerDown, 0, 0); }

}  // namespace ostrel
