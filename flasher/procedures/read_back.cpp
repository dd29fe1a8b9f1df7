// Reading back from the camera: the read start (like the first stage of a burn), one image into
// a file, the verification of a burn, and the resource read-out into a chosen folder.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "common/ini/ini_file.h"
#include "common/io/checked_io.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/brn/brn_layout.h"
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

// Runs `job` on a thread of its own; where no thread can be had, here and now.
std::future<bool> InBackground(std::function<bool()> job) {
  try {
    return std::async(std::launch::async, job);
  } catch (const std::system_error&) {
    std::promise<bool> done;
    done.set_value(job());
    return done.get_future();
  }
}

}  // namespace

ProcedureOptions LoadProcedureOptions(const std::string& ini_path) {
  return LoadProcedureOptions(ini::ReadSettingsFile(ini_path).doc);
}

ProcedureOptions LoadProcedureOptions(const ini::IniDocument& isp_ini) {
  ProcedureOptions options;
  const int64_t limit = ini::ProfileInt(isp_ini.Get(kReadLimitSection, kReadLimitKey),
                                        static_cast<int64_t>(options.max_read_length));
  if (limit > 0) options.max_read_length = static_cast<uint64_t>(limit);
  const int64_t wait =
      ini::ProfileInt(isp_ini.Get(kReadLimitSection, kArrivalWaitKey), kDefaultArrivalWaitSec);
  if (wait > 0) options.arrival_wait = std::chrono::seconds(wait);
  return options;
}

int FlasherProcedures::ReadStart() {
  EnterStage(WorkStage::kDownload);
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

int FlasherProcedures::ReadDeviceFile(const std::string& path, ReadKind kind,
                                      ReadWatcher* watcher) {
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
    const std::span<uint8_t> all = TransferBuffer();
    if (all.empty()) return kIspNoMemory;
    const std::span<uint8_t> buffer = all.first(kTransferBufferSize / 2);
    if (watcher) watcher->Start(info.length);
    // The file takes each piece on a thread of its own while the next comes over the wire, in
    // constant memory whatever the image; every few megabytes that thread waits until they are
    // on the disk, so that the commit at the end waits only for the last of them.
    uint64_t offset = 0;
    uint64_t unsynced = 0;
    auto store = [&file, watcher](std::span<const uint8_t> bytes, uint64_t at, bool sync) {
      if (!file.Write(bytes.data(), bytes.size())) return false;
      if (watcher) watcher->Take(at, bytes);
      if (sync && !file.SyncData()) return false;
      if (!sync) file.StartFlush();
      if (watcher) watcher->Flush(sync);
      return true;
    };
    std::future<bool> stored;
    bool written = true;
    result = UploadFromDevice(
        ctx_, info.length, info.address, buffer,
        [&](std::span<const uint8_t> bytes) {
          if (stored.valid()) written = stored.get();
          if (!written) return false;
          // A wait for the disk runs while the next piece comes over the wire; with less than a
          // piece to come it would only hold up the end, which flushes anyway.
          unsynced += bytes.size();
          const bool sync = unsynced >= kReadSyncEvery &&
                            info.length - (offset + bytes.size()) >= buffer.size() / 2;
          if (sync) unsynced = 0;
          stored = InBackground([=, &store] { return store(bytes, offset, sync); });
          offset += bytes.size();
          return true;
        },
        /*take_turns=*/true);
    if (stored.valid() && !stored.get()) written = false;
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
  if (transfer_buffer_.empty()) {
    try {
      transfer_buffer_.resize(kTransferBufferSize);
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
  return transfer_buffer_;
}

namespace {

// The BRN file of the read-back made while the dump arrives.
class StreamedBrnWatcher final : public ReadWatcher {
 public:
  StreamedBrnWatcher(StreamedBrn& brn, std::string burnt, std::string path,
                     std::span<uint8_t> buffer)
      : brn_(brn), burnt_(std::move(burnt)), path_(std::move(path)), buffer_(buffer) {}
  void Start(uint64_t length) override {
    if (!buffer_.empty()) brn_.Begin(burnt_, path_, length, buffer_);
  }
  void Take(uint64_t offset, std::span<const uint8_t> bytes) override { brn_.Take(offset, bytes); }
  void Flush(bool wait) override { brn_.Flush(wait); }

 private:
  StreamedBrn& brn_;
  std::string burnt_;
  std::string path_;
  std::span<uint8_t> buffer_;
};

}  // namespace

int FlasherProcedures::ReadVerify() {
  if (Restoring()) return RestoreVerify();
  const std::string raw = settings_.FwFile + ".raw";
  const std::string brn = raw + ".brn";
  EnterStage(WorkStage::kReadBack);
  Log("");
  Status("[Get]: " + brn);
  dialogs().Repaint();
  // The BRN file is written and checked against the burnt image while the dump comes in, where
  // the converter lays dumps out as the streamed file does.
  StreamedBrn streamed;
  const std::span<uint8_t> all = TransferBuffer();
  const bool streams = !all.empty() && converter_->StreamsReadBack();
  StreamedBrnWatcher watcher(streamed, settings_.FwFile, brn,
                             streams ? all.subspan(kTransferBufferSize / 2) : std::span<uint8_t>());
  int result = ReadDeviceFile(raw, kFirmwareImage, &watcher);
  if (result != kIspOk) {
    Log("Read Resource Fail !!!");
    return result;
  }
  uint64_t written = 0;
  uint64_t expected = 0;
  EnterStage(WorkStage::kCompare);
  std::unique_ptr<FileSource> dump = FileSource::Open(raw);
  StreamedBrn::Outcome outcome = dump ? streamed.Finish(*dump, settings_.FwFileID, dialogs())
                                      : StreamedBrn::Outcome::kConvertInstead;
  dump.reset();
  if (outcome == StreamedBrn::Outcome::kFailed) {
    Log("Convert BRN File Fail !!!");
    return kIspFileError;
  }
  if (outcome == StreamedBrn::Outcome::kWritten) {
    result = streamed.Compared();
    written = streamed.brn_size();
    expected = streamed.burnt_size();
  } else {
    // Laid out otherwise than the burnt file: converted from the raw dump, the BRN file
    // checked against the burnt image in the pass that writes it.
    const std::span<uint8_t> buffer = TransferBuffer();
    if (buffer.empty()) {
      Log("Verify Fail !!!");
      return kIspNoMemory;
    }
    FileComparer burnt(buffer);
    burnt.Open(settings_.FwFile);
    result = converter_->RawToBrn(raw, brn, settings_.FwFileID, dialogs(), &burnt);
    if (result != kIspOk) {
      Log("Convert BRN File Fail !!!");
      return result;
    }
    result = burnt.Result();
    written = burnt.written();
    expected = burnt.file_size();
  }
  if (result == 1 && written != expected) {
    Log("  Read back " + std::to_string(written) + " of " + std::to_string(expected) + " bytes.");
  } else if (result == 2) {
    Log("  Cannot compare " + brn + " with " + settings_.FwFile);
  }
  if (result == 0) dialogs().StageFinished(WorkStage::kCompare);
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
  EnterStage(WorkStage::kReadBack);
  dialogs().Repaint();
  int result = ReadDeviceFile(raw, kResourceImage);
  if (result != kIspOk) {
    Log("Read Resource Fail !!!");
    return result;
  }
  result = converter_->RawToBrn(raw, brn, settings_.FwFileID, dialogs(), nullptr);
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
