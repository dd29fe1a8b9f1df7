// What the update check keeps: its settings and its progress dialog. The buttons and their
// handlers are TForm1's (update_check.cpp).
#pragma once

#include <memory>
#include <string>

#include "editor/updater/update_progress.h"
#include "editor/updater/updater_settings.h"

class TForm1;

class UpdateCheck {
 public:
  explicit UpdateCheck(TForm1& form);
  ~UpdateCheck();

  // Addresses, publisher key, transport limits and the executable that is swapped.
  updater::UpdaterSettings settings;

  updater::UpdateProgress& progress() { return *progress_; }
  void SetProgress(updater::UpdateProgress* progress) { progress_ = progress; }
  // The executable's full path: the setting, or the running program.
  std::string ExecutablePath() const;

 private:
  std::unique_ptr<updater::UpdateProgress> own_progress_;
  updater::UpdateProgress* progress_ = nullptr;
};
