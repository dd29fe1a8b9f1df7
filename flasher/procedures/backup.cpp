// Backups of the camera: its firmware read out twice with the verification's requests, kept
// only when both read-outs agree, converted to BRN and kept before a burn writes anything; and
// the restore of a backup: read once and checked, and exactly those bytes burnt and compared.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/io/checked_io.h"
#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/config/paths.h"
#include "flasher/procedures/file_image.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/usb/isp_results.h"

namespace ostrel {
namespace fs = std::filesystem;
using zelvo::io::NativePath;
using zelvo::io::Utf8Path;

int FlasherProcedures::BackupStart() {
  // As the burn's own start: settings that could not be read, or a backup switch that is no
  // switch, stop it before anything is sent.
  if (!SettingsReadable()) return kIspFailed;
  if (!backup_.refused.empty()) {
    Log(RefusedBackupLine(backup_));
    return kIspFailed;
  }
  return ReadStart() == kIspOk ? kIspOk : kIspFailed;
}

int FlasherProcedures::BackupBeforeBurn() {
  if (!backup_.refused.empty()) {
    Log(RefusedBackupLine(backup_));
    return kIspFailed;
  }
  if (!backup_.enabled) {
    Log("No backup is made before this burn: the backup is off.");
    return kIspOk;
  }
  const int result = BackupFirmware(backup_.folder);
  if (result != kIspOk) {
    Log("Nothing was burnt: the camera could not be backed up first (untick the backup to burn "
        "without one).");
  }
  return result;
}

int FlasherProcedures::BackupFirmware(const std::string& folder, std::string* kept) {
  EnterStage(WorkStage::kBackup);
  Log("");
  Log("Backup of the camera's firmware to " + folder + " ...");
  Status("[Backup]: " + folder);
  std::error_code ec;
  fs::create_directories(NativePath(folder), ec);
  if (!fs::is_directory(NativePath(folder), ec)) {
    Log("Backup failed: cannot make the folder " + folder +
        (ec ? ": " + ec.message() : std::string()));
    return kIspFileError;
  }
  // Working files under names of this run's own, so that runs sharing the folder never read or
  // move each other's; what killed runs left goes first.
  std::string error;
  BackupWorkspace workspace;
  if (!workspace.Open(folder, &error)) {
    Log("Backup failed: " + error);
    return kIspFileError;
  }
  const std::string raw = workspace.Path(".raw");
  const std::string again = workspace.Path(".again.raw");
  const std::string brn = workspace.Path(".brn");
  int result = ReadDeviceFile(raw, kFirmwareImage);
  if (result != kIspOk) {
    Log("Backup failed: the camera's firmware could not be read.");
    return result;
  }
  std::error_code size_ec;
  if (fs::file_size(NativePath(raw), size_ec) == 0 && !size_ec) {
    // An empty answer may be a camera that holds nothing or one that did not tell: either way no
    // backup exists, and a burn that was asked to keep one must not go on as if it had.
    Log("Backup failed: the camera reports an empty firmware image, there is nothing to keep.");
    return kIspFailed;
  }
  // A byte changed on its way from the camera would be kept as the camera's firmware and
  // restored as such: the read-out is kept only when a second one gives the same bytes.
  result = ReadDeviceFile(again, kFirmwareImage);
  if (result != kIspOk) {
    Log("Backup failed: the camera's firmware could not be read a second time.");
    return result;
  }
  CompareSizes sizes;
  const int same = CompareFiles(raw, again, &sizes);
  if (same != 0) {
    const std::string sized = sizes.first == sizes.second
                                  ? std::string()
                                  : " (" + std::to_string(sizes.first) + " and " +
                                        std::to_string(sizes.second) + " bytes)";
    Log(same == 1 ? "Backup failed: two read-outs of the camera's firmware differ" + sized +
                        ", so neither is kept. Check the USB cable and try again."
                  : "Backup failed: the two read-outs could not be compared.");
    return kIspFailed;
  }
  result = converter_->RawToBrn(raw, brn, settings_.FwFileID, dialogs(), nullptr);
  if (result != kIspOk) {
    Log("Backup failed: the camera's firmware did not convert to BRN.");
    return result;
  }
  // Named after the camera's firmware it replaces; the firmware file names what comes next.
  std::string source = "camera";
  const std::string next = FileNamePart(settings_.FwFile);
  if (!next.empty()) source += "-before-" + next.substr(0, next.rfind('.'));
  BackupStore store(folder);
  store.set_lock_retry(backup_.lock_retry);
  // The working files were written whole and synced beside their final names: moved, not copied.
  auto record = store.Add(brn, raw, source, settings_.FwFileID, std::time(nullptr), &error,
                          /*move=*/true);
  if (!record) {
    Log("Backup failed: " + error);
    return kIspFileError;
  }
  const std::string path = store.PathOf(record->file);
  Log("Backup kept: " + path + " (" + std::to_string(record->size.value_or(0)) +
      " bytes, SHA-256 " + record->sha256 + ")");
  if (kept) *kept = path;
  return kIspOk;
}

int FlasherProcedures::CheckBackup(const std::string& path, BackupRecord* record) {
  restore_.reset();
  std::error_code ec;
  const fs::path file = fs::absolute(NativePath(path), ec);
  BackupStore store(Utf8Path(file.parent_path()));
  std::string error;
  bool changed = false;
  auto loaded = store.Load(path, &error, &changed);
  if (!loaded) {
    Log("Restore refused: " + error);
    return changed ? kIspFailed : kIspFileError;
  }
  if (record) *record = loaded->record;
  // The read-back goes where a burn's goes, beside the firmware of Isp.ini, never among the
  // backups; named after the backup it checks.
  fs::path beside = NativePath(settings_.FwFile).parent_path();
  if (settings_.FwFile.empty() || beside.empty()) beside = file.parent_path().parent_path();
  if (fs::equivalent(beside, file.parent_path(), ec)) beside = beside.parent_path();
  restore_read_back_ = Utf8Path(beside / file.filename()) + ".raw";
  restore_path_ = Utf8Path(file);
  restore_ = std::move(*loaded);
  return kIspOk;
}

bool FlasherProcedures::Restoring() const {
  if (!restore_) return false;
  std::error_code ec;
  return Utf8Path(fs::absolute(NativePath(settings_.FwFile), ec)) == restore_path_;
}

int FlasherProcedures::ReadFirmwareImage(FileImage* image) {
  if (!Restoring()) return ReadFileImage(settings_.FwFile, 64 * 1024, image);
  // The checked bytes, not the file: whatever stands at its path now is not burnt.
  const std::vector<uint8_t>& brn = restore_->brn;
  try {
    image->bytes.assign(brn.size() + 64 * 1024, 0);
  } catch (const std::bad_alloc&) {
    image->error = restore_path_ + ": " + std::strerror(ENOMEM);
    return kIspNoMemory;
  }
  std::copy(brn.begin(), brn.end(), image->bytes.begin());
  image->size = static_cast<uint32_t>(brn.size());
  image->stated_size = brn.size();
  return kIspOk;
}

std::vector<std::string> FlasherProcedures::VerifyFiles() const {
  if (Restoring()) return {restore_read_back_};
  return {settings_.FwFile + ".raw", settings_.FwFile + ".raw.brn"};
}

namespace {

// Compares a read-back with the raw dump of the backup as it arrives.
class DumpComparer final : public ReadWatcher {
 public:
  explicit DumpComparer(const std::vector<uint8_t>& expected) : expected_(expected) {}
  void Start(uint64_t length) override { length_ = length; }
  void Take(uint64_t offset, std::span<const uint8_t> bytes) override {
    taken_ += bytes.size();
    if (differs_) return;
    if (offset + bytes.size() > expected_.size() ||
        !std::equal(bytes.begin(), bytes.end(), expected_.begin() + offset)) {
      differs_ = true;
    }
  }
  void Flush(bool) override {}
  // 0 when exactly the expected bytes came, else 1.
  int Result() const {
    return !differs_ && length_ == expected_.size() && taken_ == expected_.size() ? 0 : 1;
  }
  uint64_t taken() const { return taken_; }

 private:
  const std::vector<uint8_t>& expected_;
  uint64_t length_ = 0;
  uint64_t taken_ = 0;
  bool differs_ = false;
};

}  // namespace

int FlasherProcedures::RestoreVerify() {
  // The read-back's raw dump against the backup's own, byte for byte: a comparison of BRN files
  // rebuilt from dumps could not tell whether the rebuild dropped a byte.
  // A backup kept without its dump (by hand) is compared as the BRN its read-back converts to.
  std::vector<uint8_t> converted;
  const bool with_dump = !restore_->raw.empty();
  const std::vector<uint8_t>& expected = with_dump ? restore_->raw : restore_->brn;
  Log("");
  Status("[Get]: " + restore_read_back_);
  dialogs().Repaint();
  DumpComparer comparer(expected);
  int result = ReadDeviceFile(restore_read_back_, kFirmwareImage, with_dump ? &comparer : nullptr);
  if (result != kIspOk) {
    Log("Read Resource Fail !!!");
    return result;
  }
  if (!with_dump) {
    zelvo::io::IoError e;
    auto dump = zelvo::io::ReadWholeFileText(restore_read_back_, kMaxBackupSize, &e);
    std::string brn;
    if (!dump || ConvertRawToBrn(*dump, restore_->record.file_id, &brn) != 0) {
      Log("Convert BRN File Fail !!!");
      return kIspFileError;
    }
    comparer.Start(brn.size());
    comparer.Take(0, std::span(reinterpret_cast<const uint8_t*>(brn.data()), brn.size()));
  }
  result = comparer.Result();
  if (result != 0 && comparer.taken() != expected.size()) {
    Log("  Read back " + std::to_string(comparer.taken()) + " of " +
        std::to_string(expected.size()) + " bytes.");
  }
  Log(result == 0 ? "Read Verify Success !!!" : "Verify Fail !!!");
  return result;
}

}  // namespace ostrel
