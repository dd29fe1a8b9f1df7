#include "flasher/procedures/preflight.h"

#include <filesystem>
#include <system_error>

#include "common/io/checked_io.h"
#include "flasher/config/paths.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using zelvo::io::NativePath;
using zelvo::io::PathKind;
using zelvo::io::Utf8Path;

// The hidden name of the probe that proves a folder takes new files; removed at once.
constexpr char kProbeName[] = ".ostrel-write-check";

}  // namespace

WorkItemFiles FilesOfWorkItem(const IspSettings& settings, WorkItem work_item, int chip_id,
                              const BackupSettings& backup) {
  WorkItemFiles files;
  // The parameter file goes out for a KVRQ960 burn or download, and for every read.
  if (chip_id == kChipKvrq960 || work_item == WorkItem::kRead) {
    files.inputs.push_back({FileRole::kParameterFile, settings.ParamFile});
  }
  if (work_item == WorkItem::kParamOnly) return files;
  files.inputs.push_back({FileRole::kIspCore, settings.IspFile});
  if (work_item == WorkItem::kRead) return files;
  files.inputs.push_back({FileRole::kFirmware, settings.FwFile});
  if (work_item == WorkItem::kBurnAndVerify) {
    // The read-back's raw dump and its BRN file, beside the firmware file.
    files.outputs.push_back(settings.FwFile + ".raw");
    files.outputs.push_back(settings.FwFile + ".raw.brn");
  }
  if (backup.enabled) files.output_folders.push_back(backup.folder);
  return files;
}

std::string WhyNotWritable(const std::string& path) {
  switch (zelvo::io::KindOf(path)) {
    case PathKind::kDirectory:
      return path + ": a folder stands in its place";
    case PathKind::kOther:
      return path + ": not a regular file";
    default:
      break;
  }
  // The very writer of the outputs, opened and dropped: it refuses a link, a missing or
  // read-only folder, a full or read-only disk as the real write would.
  zelvo::io::AtomicWriter probe;
  if (!probe.Open(path, zelvo::io::Symlinks::kRefuse)) return probe.error().Text();
  probe.Abort();
  return "";
}

std::string WhyFolderNotWritable(const std::string& folder) {
  // A folder that is missing is made by the work item: its nearest existing parent must take it.
  fs::path at = NativePath(folder);
  std::error_code ec;
  while (!fs::exists(at, ec) && at.has_parent_path() && at.parent_path() != at) {
    at = at.parent_path();
  }
  if (!fs::is_directory(at, ec)) return Utf8Path(at) + ": not a folder";
  return WhyNotWritable(JoinPath(Utf8Path(at), kProbeName));
}

std::vector<PreflightIssue> CheckWorkItemFiles(const WorkItemFiles& files) {
  std::vector<PreflightIssue> issues;
  for (const auto& [role, path] : files.inputs) {
    const RoleVerdict verdict = CheckFileRole(role, path);
    if (!verdict.fits) issues.push_back({path, verdict.reason, true});
  }
  for (const std::string& path : files.outputs) {
    const std::string why = WhyNotWritable(path);
    if (!why.empty()) issues.push_back({path, "cannot write " + why, false});
  }
  for (const std::string& folder : files.output_folders) {
    const std::string why = WhyFolderNotWritable(folder);
    if (!why.empty())
      issues.push_back({folder, "cannot make files in " + folder + ": " + why, false});
  }
  return issues;
}

bool ClearedForCamera(const std::vector<PreflightIssue>& issues, Doubts doubts,
                      DialogServices& dialogs) {
  // What cannot be written stops the work item before any question: no answer mends it.
  bool blocked = false;
  for (const PreflightIssue& issue : issues) {
    if (issue.may_overrule) continue;
    dialogs.AddLog("Nothing sent: " + issue.reason);
    blocked = true;
  }
  if (blocked) return false;
  for (const PreflightIssue& issue : issues) {
    switch (doubts) {
      case Doubts::kSendAnyway:
        dialogs.AddLog("Sent anyway: " + issue.path + " (" + issue.reason + ")");
        break;
      case Doubts::kRefuse:
        dialogs.AddLog("Nothing sent: " + issue.path + " (" + issue.reason + ")");
        return false;
      case Doubts::kAsk: {
        const platform::Answer answer = dialogs.Dialogs().MessageBox(
            ExeTitle(), issue.path + "\n" + issue.reason + "\n\nSend it to the camera anyway?",
            platform::Icon::kWarning, platform::Buttons::kNoYes);
        if (answer != platform::Answer::kYes) {
          dialogs.AddLog("Nothing sent: " + issue.path + " (" + issue.reason + ")");
          return false;
        }
        dialogs.AddLog("Sent anyway, as the operator chose: " + issue.path + " (" + issue.reason +
                       ")");
        break;
      }
    }
  }
  return true;
}

}  // namespace ostrel
