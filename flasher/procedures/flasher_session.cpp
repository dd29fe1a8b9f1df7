#include "flasher/procedures/flasher_session.h"

#include <utility>

#include "flasher/config/paths.h"

namespace ostrel {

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
  procedures_.set_backup(parts.isp_ini ? LoadBackupSettings(parts.isp_ini->doc, program_folder_)
                                       : LoadBackupSettings(IspIniPath(), program_folder_));
  dispatcher_.SetArrivalLimit(&parts.timers, options_.arrival_wait);
  dispatcher_.SetRegistrationHook([this](bool registered) {
    if (registered) {
      RegisterArrivalNotice(transport_, registration_, [this] { dispatcher_.PostDeviceArrival(); });
      // The camera may have come back before the watch began, its notice lost: once the watch
      // is in place, a camera that already runs its ISP core counts as arrived. One that has not
      // left yet still answers a state below 3, and one that is away does not answer.
      dispatcher_.PostTask([this] {
        if (!dispatcher_.ArrivalRegistered()) return;
        IspStateReply state;
        if (GetIspState(ctx_, state) == kIspOk && state.state > 2) {
          dispatcher_.PostDeviceArrival();
        }
      });
    } else {
      UnregisterArrivalNotice(registration_);
    }
    if (wait_observer_) wait_observer_(registered);
  });
}

FlasherSession::~FlasherSession() { UnregisterArrivalNotice(registration_); }

void FlasherSession::SetWaitObserver(std::function<void(bool)> observer) {
  wait_observer_ = std::move(observer);
}

int FlasherSession::LoadStartupConfig(std::string* error) {
  if (error) error->clear();
  const ini::SettingsFile isp_ini = ini::ReadSettingsFile(IspIniPath());
  procedures_.set_backup(LoadBackupSettings(isp_ini.doc, program_folder_));
  if (isp_ini.missing || !isp_ini.readable()) {
    if (error) *error = isp_ini.error;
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
  return SaveBackupEnabled(IspIniPath(), enabled, error);
}

int FlasherSession::LoadChipSettings(int chip, const ini::SettingsFile* isp_ini) {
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

int FlasherSession::CheckChipFiles() {
  if (startup_.ChipID != kChipKvrq960) return -1;
  const auto missing = FirstMissingChipFile(settings_);
  if (!missing) return 0;
  dialogs_.Dialogs().MessageBox(ExeTitle(), *missing, platform::Icon::kWarning,
                                platform::Buttons::kOk);
  return 1;
}

void IspErrorBox(DialogServices& dialogs, int code, const std::string& extra) {
  std::string text = "Error " + std::to_string(code) + "\n" + IspErrorText(code) + "\n" + extra;
  dialogs.Dialogs().MessageBox("Corvane ISP", text, platform::Icon::kError, platform::Buttons::kOk);
}

void VersionCheck(IspContext& ctx, DialogServices& dialogs) {
  dialogs.ClearLog();
  LogVersions(ctx);
}

}  // namespace ostrel
