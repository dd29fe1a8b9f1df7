/*
 * Holds one flasher session: the transport, dialogs, chip settings, startup config and backup
 * settings, with a dispatcher that runs the procedures over them. The constructor links the
 * dispatcher to the procedures and, through a registration hook, watches for the camera's arrival.
 * The loading calls fill settings_ and startup_ from Isp.ini. The Prepare calls then check the
 * chip files, set settings_.WorkItem and return what a front end needs to show. A restore swaps
 * the backup's firmware file and id into settings_ until EndRestore puts the saved ones back.
 */
#include "flasher/procedures/flasher_session.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "common/io/checked_io.h"
#include "flasher/config/paths.h"

namespace ostrel {

// Options come from parts.options when given, else from the passed ini doc, else from Isp.ini in
// the program folder. ctx_ keeps a pointer to sizes_, so a later change by LoadChipSettings
// reaches the procedures.
FlasherSession::FlasherSession(FlasherSessionParts parts)
    : transport_(parts.transport),
      dialogs_(parts.dialogs),
      program_folder_(std::move(parts.program_folder)),
      watchdog_(parts.timers,
                [&dialogs = parts.dialogs](int code) { IspErrorBox(dialogs, code, ""); }),
      ctx_{parts.transport,
           parts.clock,
           parts.dialogs,
           watchdog_,
           std::move(parts.progress),
           &sizes_,
           std::move(parts.poll_progress)},
      dispatcher_(parts.dialogs, parts.clock),
      options_(parts.options   ? *parts.options
               : parts.isp_ini ? LoadProcedureOptions(parts.isp_ini->doc)
                               : LoadProcedureOptions(ostrel::IspIniPath(program_folder_))),
      procedures_(ctx_, parts.dialogs, settings_, startup_, dispatcher_, options_) {
  dispatcher_.SetSteps(&procedures_);
  // Backup settings are read from the same ini doc when one was passed, else from the file at
  // IspIniPath().
  procedures_.set_backup(parts.isp_ini ? LoadBackupSettings(parts.isp_ini->doc, program_folder_)
                                       : LoadBackupSettings(IspIniPath(), program_folder_));
  dispatcher_.SetArrivalLimit(&parts.timers, options_.arrival_wait);
  dispatcher_.SetRegistrationHook([this](bool registered) {
    if (registered) {
      // Each arrival notice is posted to the dispatcher rather than handled here.
      RegisterArrivalNotice(transport_, registration_, [this] { dispatcher_.PostDeviceArrival(); });
      // The camera may have come back before the watch began, its notice lost: once the watch
      // is in place, a camera that already runs its ISP core counts as arrived. One that has not
      // left yet still answers a state below 3, and one that is away does not answer.
      dispatcher_.PostTask([this] {
        // The task runs later on the dispatcher; if the watch was withdrawn by then, no arrival is
        // posted.
        if (!dispatcher_.ArrivalRegistered()) return;
        IspStateReply state;
        if (GetIspState(ctx_, state) == kIspOk && state.state > 2) {
          dispatcher_.PostDeviceArrival();
        }
      });
    } else {
      UnregisterArrivalNotice(registration_);
    }
    // The observer hears each change after the notice has been set up or removed.
    if (wait_observer_) wait_observer_(registered);
  });
}

// Removing the notice stops its callback, which posts through this, from firing after the session
// is gone.
FlasherSession::~FlasherSession() { UnregisterArrivalNotice(registration_); }

void FlasherSession::SetWaitObserver(std::function<void(bool)> observer) {
  wait_observer_ = std::move(observer);
}

int FlasherSession::LoadStartupConfig(std::string* error) {
  if (error) error->clear();
  const ini::SettingsFile isp_ini = ini::ReadSettingsFile(IspIniPath());
  // Backup settings are set before the check below, so they are updated even when Isp.ini is
  // missing or unreadable.
  procedures_.set_backup(LoadBackupSettings(isp_ini.doc, program_folder_));
  if (isp_ini.missing || !isp_ini.readable()) {
    if (error) *error = isp_ini.error;
    // 2 means Isp.ini is missing or unreadable; startup_ is then left as it was.
    return 2;
  }
  ostrel::LoadStartupConfig(isp_ini.doc, &startup_);
  return 0;
}

bool FlasherSession::SetBackupEnabled(bool enabled, std::string* error) {
  BackupSettings backup = procedures_.backup();
  backup.enabled = enabled;
  backup.refused.clear();  // the operator's own choice replaces a value that was no switch
  procedures_.set_backup(backup);
  // The in-memory setting changes first and stays changed even when saving fails and false is
  // returned.
  return SaveBackupEnabled(IspIniPath(), enabled, error);
}

int FlasherSession::LoadChipSettings(int chip, const ini::SettingsFile* isp_ini) {
  // With an ini passed in, the chip is read from it; otherwise the loader reads the file itself.
  const int result =
      isp_ini ? ostrel::LoadChipSettings(chip, &settings_, dialogs_, program_folder_, *isp_ini)
              : ostrel::LoadChipSettings(chip, &settings_, dialogs_, program_folder_);
  // A chip that is not supported leaves the sizes as they were; one whose numbers were refused
  // still is the chip, and nothing is sent while they are.
  if (result == 0 || !settings_.Refused.empty()) sizes_ = kChipSizes;
  return result;
}

bool FlasherSession::SaveChipFiles(std::string* error) {
  return ostrel::SaveChipFiles(startup_.ChipID, &settings_, program_folder_, error);
}

namespace {

// Not prepared for a missing file: what each front end may show of it.
PreparedWorkItem FilesMissing(const IspSettings& settings, const std::string& program_folder,
                              WorkItem item) {
  PreparedWorkItem prepared;
  prepared.why = NotPrepared::kFilesMissing;
  prepared.item = item;
  prepared.missing_box = FirstMissingChipFile(settings).value_or("");
  prepared.missing = MissingChipFiles(settings);
  // For example, missing files a and b give "File(s) not found! a b"; missing_box holds only the
  // first, or is empty when none is missing.
  prepared.missing_line = "File(s) not found!";
  for (const std::string& missing : prepared.missing) prepared.missing_line += " " + missing;
  prepared.unset_keys = UnsetChipFileKeys(settings, program_folder);
  return prepared;
}

}  // namespace

WorkItemFiles FlasherSession::FilesOf(WorkItem item) const {
  return FilesOfWorkItem(settings_, item, startup_.ChipID, procedures_.backup());
}

PreparedWorkItem FlasherSession::PrepareBurn(const BurnChoice& choice) {
  const WorkItem item = BurnWorkItem(choice.param_only, choice.verify);
  // With check_files false, no files are checked here; settings_.WorkItem is set only once the
  // item is prepared.
  if (choice.check_files && FirstMissingChipFile(settings_)) {
    return FilesMissing(settings_, program_folder_, item);
  }
  settings_.WorkItem = item;
  PreparedWorkItem prepared;
  prepared.item = item;
  prepared.files = FilesOf(item);
  return prepared;
}

PreparedWorkItem FlasherSession::PrepareRestore(const std::string& backup_path) {
  PreparedWorkItem prepared;
  prepared.item = WorkItem::kBurnAndVerify;
  // A refused backup returns before settings_ is touched.
  if (procedures_.CheckBackup(backup_path, &prepared.backup) != kIspOk) {
    prepared.why = NotPrepared::kBackupRefused;
    return prepared;
  }
  // The backup is burnt with the id it was made with; Isp.ini is not changed.
  EndRestore();
  restoring_ = std::make_pair(settings_.FwFile, settings_.FwFileID);
  std::error_code ec;
  settings_.FwFile =
      zelvo::io::Utf8Path(std::filesystem::absolute(zelvo::io::NativePath(backup_path), ec));
  settings_.FwFileID = prepared.backup.file_id;
  if (FirstMissingChipFile(settings_)) {
    // The missing list is built while the backup is still in place, so it names the backup file;
    // the swap is undone afterwards.
    PreparedWorkItem missing = FilesMissing(settings_, program_folder_, prepared.item);
    missing.backup = prepared.backup;
    EndRestore();
    return missing;
  }
  settings_.WorkItem = prepared.item;
  prepared.files = FilesOf(prepared.item);
  return prepared;
}

PreparedWorkItem FlasherSession::PrepareRead() {
  // Reading checks no chip files.
  settings_.WorkItem = WorkItem::kRead;
  PreparedWorkItem prepared;
  prepared.item = WorkItem::kRead;
  prepared.files = FilesOf(WorkItem::kRead);
  return prepared;
}

void FlasherSession::EndRestore() {
  // Without a restore in progress this does nothing, so it can be called at any time.
  if (!restoring_) return;
  settings_.FwFile = std::move(restoring_->first);
  settings_.FwFileID = restoring_->second;
  restoring_.reset();
}

void IspErrorBox(DialogServices& dialogs, int code, const std::string& extra) {
  // Code 5 with an empty extra gives "Error 5", the code's text, and an empty last line.
  std::string text = "Error " + std::to_string(code) + "\n" + IspErrorText(code) + "\n" + extra;
  dialogs.Dialogs().MessageBox("Corvane ISP", text, platform::Icon::kError, platform::Buttons::kOk);
}

void VersionCheck(IspContext& ctx, DialogServices& dialogs) {
  // The log is cleared so it shows only the versions logged next.
  dialogs.ClearLog();
  LogVersions(ctx);
}

}  // namespace ostrel
