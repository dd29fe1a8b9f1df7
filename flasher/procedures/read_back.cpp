// Reading back from the camera: the read start (like the first stage of a burn), one image into
// a file, the verification of a burn, and the resource read-out into a chosen folder.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/brn/resource_export.h"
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

}  // namespace

ProcedureOptions LoadProcedureOptions(const std::string& ini_path) {
  ProcedureOptions options;
  const int64_t limit = ini::GetProfileInt(ini_path, kReadLimitSection, kReadLimitKey,
                                           static_cast<int64_t>(options.max_read_length));
  if (limit > 0) options.max_read_length = static_cast<uint64_t>(limit);
  const int64_t wait =
      ini::GetProfileInt(ini_path, kReadLimitSection, kArrivalWaitKey, kDefaultArrivalWaitSec);
  if (wait > 0) options.arrival_wait = std::chrono::seconds(wait);
  return options;
}

int FlasherProcedures::ReadStart() {
  if (!SettingsReadable()) return kIspStartFailed;
  IspStateReply state;
  if (AskIspState(&state) != kIspOk) {
    Log("USB Connection Error !!!");
    return kIspStartFailed;
  }
  if (state.state > 2) {
    arrival_.PostIspArrived();
    return kIspOk;
  }
  // Unlike a burn, a read sends the parameter file whatever the chip code says.
  if (state.state == 0 && DownloadParamFile() != kIspOk) return kIspStartFailed;
  Status("[Isp]: " + settings_.IspFile);
  if (state.state != 0) settings_.CoreAddress = state.core_address;
  if (DownloadFile(settings_.IspFile, settings_.CoreAddress) != kIspOk) return kIspStartFailed;

  // One block of zeros behind FirmwareSetup makes the camera restart into its ISP core.
  const uint32_t block_size = SizesOf(ctx_).block;
  std::vector<uint8_t> block;
  try {
    block.assign(block_size + 64 * 1024, 0);
  } catch (const std::bad_alloc&) {
    return kIspNoMemory;
  }
  const auto setup =
      FirmwareSetupData(settings_.DramAddress, settings_.RomAddress, settings_.SectorAddress, 1);
  int result = IspWrite(ctx_, kReqTransferSetup, kFirmwareSetupIndex, 0, setup);
  if (result != kIspOk) return result;
  result = BulkWrite(ctx_, block_size, SizesOf(ctx_).chunk, block);
  dialogs().SetProgress(0, 0);
  if (result != kIspOk) return result;
  arrival_.RegisterArrivalNotice();
  return kIspOk;
}

int FlasherProcedures::ReadDeviceFile(const std::string& path, ReadKind kind) {
  Log("Read resource " + FileNamePart(path) + " ...");
  dialogs().Repaint();
  int result = IspCommand(ctx_, kReqPrepareRead, kind, 0);
  if (result != kIspOk) return result;
  const uint32_t polls = settings_.IspTimeoutSec > 0 ? settings_.IspTimeoutSec : 0;
  result = WaitIspDone(ctx_, kReadPollMs, polls);
  dialogs().SetProgress(0, 0);
  if (result != kIspOk) {
    Log("ISP Read File Fail.  Wait timeout");
    return result;
  }
  std::array<uint8_t, kReadInfoLength> reply{};
  result = IspRead(ctx_, kReqGetReadInfo, kReadInfoIndex, 0, reply);
  if (result != kIspOk) return result;
  const ReadInfo info = ParseReadInfo(reply);
  Log("  Begin ... " + Hex(info.address) + "(" + Hex(info.length) + ")");
  dialogs().Repaint();
  // The camera's word is not enough to take that much memory, nor to replace the file.
  if (info.length > options_.max_read_length) {
    Log("  Read length " + std::to_string(info.length) + " is more than " +
        std::to_string(options_.max_read_length) + " bytes. Nothing read.");
    return kIspNoMemory;
  }
  // The new file is written beside the old one and takes its place only when it is whole: a
  // failed or short upload, a full disk or a kill leaves the previous file as it was. A link
  // in its place is refused, so the read-back never writes outside its folder.
  zelvo::io::AtomicWriter file;
  if (!file.Open(path, zelvo::io::Symlinks::kRefuse)) {
    Log("  Cannot write " + file.error().Text());
    return kIspFileError;
  }
  if (info.length != 0) {
    const std::span<uint8_t> buffer = TransferBuffer();
    if (buffer.empty()) return kIspNoMemory;
    // Each megabyte goes to the file as it arrives: constant memory whatever the image.
    bool written = true;
    result = UploadFromDevice(ctx_, info.length, info.address, buffer,
                              [&](std::span<const uint8_t> bytes) {
                                written = file.Write(bytes.data(), bytes.size());
                                // The disk takes each piece while the next one comes in.
                                file.StartFlush();
                                return written;
                              });
    dialogs().SetProgress(0, 0);
    if (!written) {
      Log("  Cannot write " + file.error().Text());
      return kIspFileError;
    }
    if (result != kIspOk) {
      Log("  Fail!");
      return result;
    }
  }
  if (!file.Commit()) {
    Log("  Cannot write " + file.error().Text());
    return kIspFileError;
  }
  Log("  OK!");
  return kIspOk;
}

std::span<uint8_t> FlasherProcedures::TransferBuffer() {
  if (!transfer_buffer_) transfer_buffer_.reset(new (std::nothrow) uint8_t[kTransferBufferSize]);
  if (!transfer_buffer_) return {};
  return {transfer_buffer_.get(), kTransferBufferSize};
}

int FlasherProcedures::ReadVerify() {
  const std::string raw = settings_.FwFile + ".raw";
  const std::string brn = raw + ".brn";
  Log("");
  Status("[Get]: " + brn);
  dialogs().Repaint();
  int result = ReadDeviceFile(raw, kFirmwareImage);
  if (result != kIspOk) {
    Log("Read Resource Fail !!!");
    return result;
  }
  // The BRN file is checked against the burnt image in the pass that writes it.
  const std::span<uint8_t> buffer = TransferBuffer();
  if (buffer.empty()) {
    Log("Verify Fail !!!");
    return kIspNoMemory;
  }
  FileComparer burnt(buffer);
  burnt.Open(settings_.FwFile);
  result = ConvertRawToBrn(raw, brn, settings_.FwFileID, dialogs(), &burnt);
  if (result != kIspOk) {
    Log("Convert BRN File Fail !!!");
    return result;
  }
  result = burnt.Result();
  if (result == 1 && burnt.written() != burnt.file_size()) {
    Log("  Read back " + std::to_string(burnt.written()) + " of " +
        std::to_string(burnt.file_size()) + " bytes.");
  } else if (result == 2) {
    Log("  Cannot compare " + brn + " with " + settings_.FwFile);
  }
  Log(result == 0 ? "Read Verify Success !!!" : "Verify Fail !!!");
  return result;
}

std::string FlasherProcedures::SelectReadPath() {
  std::string initial = settings_.ReadPath;
  if (initial.empty()) {
    std::error_code error;
    initial = std::filesystem::current_path(error).string();
  }
  const auto chosen = dialogs().Dialogs().BrowseFolder("Select read path:", initial);
  if (!chosen || chosen->empty()) return "";
  settings_.ReadPath = *chosen;
  return *chosen;
}

int FlasherProcedures::GetResourceFiles() {
  const std::string folder = SelectReadPath();
  if (folder.empty()) return kIspFailed;
  // Only the name of the firmware file counts: whatever its folder, the files land in the chosen
  // one.
  const ExportFiles files = ExportFileNames(folder, settings_.FwFile);
  const std::string& raw = files.raw;
  const std::string& brn = files.brn;
  std::error_code error;
  if (std::filesystem::exists(raw, error) || std::filesystem::exists(brn, error)) {
    const auto answer = dialogs().Dialogs().MessageBox(
        "Get resource files", "Files are existed, do you want to overwrite them?",
        platform::Icon::kNone, platform::Buttons::kOkCancel);
    if (answer != platform::Answer::kOk) return kIspFailed;
  }
  Status("[Get]: " + brn);
  dialogs().Repaint();
  int result = ReadDeviceFile(raw, kResourceImage);
  if (result != kIspOk) {
    Log("Read Resource Fail !!!");
    return result;
  }
  result = ConvertRawToBrn(raw, brn, settings_.FwFileID, dialogs());
  if (result != kIspOk) {
    Log("Convert BRN File Fail !!!");
    return result;
  }
  for (const char* sub : {"A", "B"}) {
    if (!EnsureSubFolder(folder, sub)) {
      Log(std::string("Cannot create sub directory \".\\") + sub + "\" !!!");
      return kIspFileError;
    }
  }
  const int exported = ExportResources(brn, folder, dialogs(), {raw});
  if (const char* stop = ExportStopText(exported)) {
    dialogs().Dialogs().MessageBox(ExeTitle(), stop, platform::Icon::kNone, platform::Buttons::kOk);
  }
  Log(exported == 0 ? "Read Resource Files Success !!!" : "Export Resource Files Fail !!!");
  return exported == 0 ? kIspOk : kIspFailed;
}

}  // namespace ostrel
