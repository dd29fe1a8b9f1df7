// What the disk tab keeps between clicks: its launcher and the drives of the last refresh, and
// the steps its handlers share. Its controls and handlers are TForm1's (disk_tools_tab.cpp).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "editor/disk_tools/disk_launcher.h"

class TForm1;

class DiskToolsTab {
 public:
  explicit DiskToolsTab(TForm1& form);
  ~DiskToolsTab();

  disk_tools::DiskLauncher& launcher() { return *launcher_; }
  // Replaces the launcher of the command windows (tests record the commands).
  void SetLauncher(disk_tools::DiskLauncher* launcher) { launcher_ = launcher; }

  // Lists the machine's drives anew and shows them.
  void Refresh();
  // The drive list in the current language: the placeholder before the first refresh, else
  // the lines of the last enumeration.
  void ShowDriveList();
  // The drive the typed Edit16 names, if the current list shows it; else says so and nullopt.
  std::optional<disk_tools::Drive> SelectedListedDrive();
  // The listed drive as the system shows it now (its mount state above all); nullopt after
  // "choose a drive" when it is gone.
  std::optional<disk_tools::Drive> DriveAsItIsNow(const disk_tools::Drive& listed);
  void ShowMessage(const disk_tools::Text& text);

 private:
  TForm1& form_;
  std::unique_ptr<disk_tools::DiskLauncher> own_launcher_;
  disk_tools::DiskLauncher* launcher_ = nullptr;
  bool refreshed_ = false;
  bool list_failed_ = false;
  std::vector<disk_tools::Drive> listed_drives_;
};
