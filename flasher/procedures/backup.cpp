// Backups of the camera: its firmware read out with the verification's requests, converted to
// BRN and kept before a burn writes anything, and the check of a backup before it is restored.
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "flasher/backup/backup_store.h"
#include "flasher/brn/brn_convert.h"
#include "flasher/config/paths.h"
#include "flasher/procedures/flasher_procedures.h"
#include "flasher/usb/isp_results.h"

namespace ostrel {
namespace {

// Removes the read-out's working files whatever happens to the backup.
struct WorkingFiles {
  std::string raw;
  std::string brn;
  ~WorkingFiles() {
    std::error_code ec;
    std::filesystem::remove(raw, ec);
    std::filesystem::remove(brn, ec);
  }
};

}  // namespace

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
  Log("");
  Log("Backup of the camera's firmware to " + folder + " ...");
  Status("[Backup]: " + folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) {
    Log("Backup failed: cannot make the folder " + folder +
        (ec ? ": " + ec.message() : std::string()));
    return kIspFileError;
  }
  // Hidden working names in the backup folder: the store copies them under names of its own.
  const std::string stem = ".camera-firmware";
  WorkingFiles files{JoinPath(folder, stem + ".raw"), JoinPath(folder, stem + ".brn")};
  int result = ReadDeviceFile(files.raw, kFirmwareImage);
  if (result != kIspOk) {
    Log("Backup failed: the camera's firmware could not be read.");
    return result;
  }
  std::error_code size_ec;
  if (std::filesystem::file_size(files.raw, size_ec) == 0 && !size_ec) {
    // An empty answer may be a camera that holds nothing or one that did not tell: either way no
    // backup exists, and a burn that was asked to keep one must not go on as if it had.
    Log("Backup failed: the camera reports an empty firmware image, there is nothing to keep.");
    return kIspFailed;
  }
  result = ConvertRawToBrn(files.raw, files.brn, settings_.FwFileID, dialogs());
  if (result != kIspOk) {
    Log("Backup failed: the camera's firmware did not convert to BRN.");
    return result;
  }
  // Named after the camera's firmware it replaces; the firmware file names what comes next.
  std::string source = "camera";
  const std::string next = FileNamePart(settings_.FwFile);
  if (!next.empty()) source += "-before-" + next.substr(0, next.rfind('.'));
  std::string error;
  BackupStore store(folder);
  // The working files were written whole and synced beside their final names: moved, not copied.
  auto record = store.Add(files.brn, files.raw, source, settings_.FwFileID, std::time(nullptr),
                          &error, /*move=*/true);
  if (!record) {
    Log("Backup failed: " + error);
    return kIspFileError;
  }
  const std::string path = store.PathOf(record->file);
  Log("Backup kept: " + path + " (" + std::to_string(record->size) + " bytes, SHA-256 " +
      record->sha256 + ")");
  if (kept) *kept = path;
  return kIspOk;
}

int FlasherProcedures::CheckBackup(const std::string& path, BackupRecord* record) {
  std::filesystem::path file(path);
  BackupStore store(file.parent_path().empty() ? std::string(".") : file.parent_path().string());
  std::string error;
  auto checked = store.Check(path, &error);
  if (!checked) {
    Log("Restore refused: " + error);
    return kIspFileError;
  }
  if (!checked->hash_matches) {
    Log("Restore refused: " + path + " no longer matches its SHA-256 " + checked->sha256 +
        " (changed or damaged since it was kept).");
    return kIspFailed;
  }
  if (record) *record = *checked;
  return kIspOk;
}

}  // namespace ostrel
