// The burn and read procedures of the KVRQ960 and the single-file burn of other chips. Each
// returns a result code (flasher/usb/isp_results.h), writes its own log line where it fails and
// names the file in hand in the status bar. Pauses run on the context's clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/io/large_buffer.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_converter.h"
#include "flasher/config/isp_config.h"
#include "flasher/dialog_services.h"
#include "flasher/procedures/isp_steps.h"
#include "flasher/usb/isp_protocol.h"

namespace ostrel {

struct FileImage;

// Key in [Usb] of Isp.ini of the bound of the wait for the camera's return (seconds).
inline constexpr char kArrivalWaitKey[] = "ArrivalWaitSec";
inline constexpr int kDefaultArrivalWaitSec = 60;

struct ProcedureOptions {
  // The largest image length a camera may report for a read; above it nothing is read.
  uint64_t max_read_length = 256ull * 1024 * 1024;
  // The longest wait for the camera's return after its restart.
  std::chrono::seconds arrival_wait{kDefaultArrivalWaitSec};
};

// Section and key in Isp.ini of the read limit (bytes, decimal).
inline constexpr char kReadLimitSection[] = "Usb";
inline constexpr char kReadLimitKey[] = "MaxReadLength";
// The options of Isp.ini at `ini_path`; defaults where a key is missing or not positive.
ProcedureOptions LoadProcedureOptions(const std::string& ini_path);
ProcedureOptions LoadProcedureOptions(const ini::IniDocument& isp_ini);

// Size of the read-back's buffer. Its first half holds two pieces of the upload that take turns
// between the wire and the disk, its second the burnt image's pieces they are checked against:
// large enough that a transfer of many megabytes costs few writes, small enough that it stays
// warm in memory.
inline constexpr size_t kTransferBufferSize = size_t{4} << 20;
// A read-back waits for the disk after about this many bytes, on the thread that writes them,
// so that the flush at its end waits only for the last of them.
inline constexpr uint64_t kReadSyncEvery = uint64_t{2} << 20;

// The ISP's error box: caption "Corvane ISP", text "Error <code>\n<text of code>\n<extra>".
void IspErrorBox(DialogServices& dialogs, int code, const std::string& extra);
// "Ver. Check": empties the log and writes the camera's three versions into it.
void VersionCheck(IspContext& ctx, DialogServices& dialogs);

// Kinds of image a read asks the camera to make ready.
enum ReadKind : uint16_t { kFirmwareImage = 0, kResourceImage = 1 };

// Sees the bytes of a read beside the file they go to, on the thread that writes that file.
// It cannot stop the read.
class ReadWatcher {
 public:
  virtual ~ReadWatcher() = default;
  // Before the first byte, with the length the camera announced.
  virtual void Start(uint64_t length) = 0;
  virtual void Take(uint64_t offset, std::span<const uint8_t> bytes) = 0;
  // After the file's flush: start the disk (`wait` false) or wait for it.
  virtual void Flush(bool wait) = 0;
};

class FlasherProcedures : public IspSteps {
 public:
  // Progress of bulk transfers and waits goes to the dialog services unless `ctx` already has a
  // progress callback. Images and the read-back's buffer take their memory from `memory`, which
  // keeps it for the next burn and must outlive this (the system's, nothing kept, when null).
  FlasherProcedures(const IspContext& ctx, DialogServices& dialogs, IspSettings& settings,
                    StartupConfig& startup, ArrivalSink& arrival, ProcedureOptions options = {},
                    zelvo::io::LargeBlockPool* memory = nullptr);

  // Burn.
  int DownloadFile(const std::string& path, uint32_t address);
  int BurnStart() override;
  int BurnFirmware();
  int BurnFirmwareDirect();
  int CommitBurn() override;
  int SingleFileBurn(const std::string& path);

  // Read-back and verify.
  int ReadStart() override;
  int ReadDeviceFile(const std::string& path, ReadKind kind, ReadWatcher* watcher = nullptr);
  int ReadVerify() override;
  int GetResourceFiles() override;

  // Backups of the camera's firmware.
  void set_backup(BackupSettings backup) { backup_ = std::move(backup); }
  const BackupSettings& backup() const { return backup_; }
  // What turns the raw dumps read from the camera into BRN files; it must outlive this.
  void set_converter(const BrnConverter& converter) { converter_ = &converter; }
  bool BackupFirst() const override { return backup_.enabled; }
  int BackupStart() override;
  // With backups on, the camera's firmware is read out and kept before the burn sends anything.
  int BackupBeforeBurn() override;
  // Reads the camera's firmware image and keeps it in `folder`; the kept BRN's path in `kept`.
  // Needs the camera running its ISP core.
  int BackupFirmware(const std::string& folder, std::string* kept = nullptr);
  // The backup at `path` read once and checked against its recorded size and hash, for a
  // restore; with its record. While the firmware file names it afterwards, a burn sends the
  // bytes read here and the verification compares the read-back raw dump with the backup's.
  int CheckBackup(const std::string& path, BackupRecord* record);
  // The firmware image a burn sends: the checked backup of a restore, else the firmware file.
  int ReadFirmwareImage(FileImage* image);
  // The files the verification writes: beside the firmware file, and for a restore beside the
  // firmware of Isp.ini (never in the backup folder).
  std::vector<std::string> VerifyFiles() const;
  std::string SelectReadPath();

  // The rest of the dispatcher's seam.
  ostrel::WorkItem WorkItem() const override { return settings_.WorkItem; }
  int ChipID() const override { return startup_.ChipID; }
  bool AutoPowerDown() const override { return startup_.AutoPowerDown != 0; }
  int DownloadParamFile() override;
  int GetFwVersion(std::array<uint8_t, 8>& out) override;
  void PowerDown() override;

 private:
  struct Firmware;
  int PrepareFirmware(Firmware* firmware);
  int AskIspState(IspStateReply* reply);
  // False, with the log line naming it, while a setting of Isp.ini could not be read.
  bool SettingsReadable();
  void Log(const std::string& line);
  void Status(const std::string& text);
  // From here on, progress belongs to `stage`, which starts now.
  void EnterStage(WorkStage stage);
  DialogServices& dialogs() { return dialogs_; }
  // The one buffer of every read-back: the upload streams through it and the verification
  // reads the burnt image into it. Empty when the memory cannot be had.
  std::span<uint8_t> TransferBuffer();

  // A restore under way: its backup in hand.
  bool Restoring() const;
  int RestoreVerify();

  IspContext ctx_;
  DialogServices& dialogs_;
  IspSettings& settings_;
  StartupConfig& startup_;
  ArrivalSink& arrival_;
  ProcedureOptions options_;
  zelvo::io::LargeBlockPool* memory_;
  zelvo::io::LargeBytes transfer_buffer_;
  BackupSettings backup_;
  const BrnConverter* converter_ = &StandardBrnConverter();
  std::optional<LoadedBackup> restore_;
  std::string restore_path_;       // the backup's absolute path
  std::string restore_read_back_;  // where its verification reads back to
  WorkStage stage_ = WorkStage::kDownload;
};

}  // namespace ostrel
