// The check before a work item sends anything to the camera: every file it will send is what its
// role can be (flasher/brn/file_roles.h), and every file it will write can be written. A file
// that does not fit its role is a doubt the operator may overrule (the window asks, No by
// default; ostrel-cli refuses unless --force); an output that cannot be written stops the work
// item, since it would fail only after the camera was changed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "flasher/backup/backup_store.h"
#include "flasher/brn/file_roles.h"
#include "flasher/config/isp_config.h"
#include "flasher/dialog_services.h"

namespace ostrel {

struct WorkItemFiles {
  // What goes to the camera, each with its role.
  std::vector<std::pair<FileRole, std::string>> inputs;
  // Files that are created or replaced.
  std::vector<std::string> outputs;
  // Folders that receive files (made when missing).
  std::vector<std::string> output_folders;
};

// The files of `work_item` with `settings` on chip `chip_id`; the backup folder while backups
// are on before a burn. A read's folder is chosen later and is not among them.
WorkItemFiles FilesOfWorkItem(const IspSettings& settings, WorkItem work_item, int chip_id,
                              const BackupSettings& backup);

struct PreflightIssue {
  std::string path;
  // For an input, what it is not ("not a firmware image: 41 bytes, no BRN header"); for an
  // output, what cannot be written and why.
  std::string reason;
  // An input that does not fit its role: the operator may send it anyway. An output that cannot
  // be written is never overruled.
  bool may_overrule = false;
};

std::vector<PreflightIssue> CheckWorkItemFiles(const WorkItemFiles& files);

// Why `path` cannot be created or replaced the way the flasher writes its outputs (a new file
// beside it, renamed over it, never through a link); empty when it can. Nothing stays behind.
std::string WhyNotWritable(const std::string& path);
// Why files cannot be made in `folder`, or in the folder it would be made in when missing;
// empty when they can.
std::string WhyFolderNotWritable(const std::string& folder);

enum class Doubts {
  kAsk,         // a question per file, No by default
  kRefuse,      // the work item does not start
  kSendAnyway,  // logged, and sent
};

// Tells the operator about each issue (log lines, and the question where `doubts` asks) and
// decides: true when the work item may start. Nothing is logged when there is no issue.
bool ClearedForCamera(const std::vector<PreflightIssue>& issues, Doubts doubts,
                      DialogServices& dialogs);

}  // namespace ostrel
