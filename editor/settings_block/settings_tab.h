// What the settings-block tab keeps between clicks and the steps its handlers share; its
// controls and handlers are TForm1's (settings_tab.cpp).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QPushButton;
class TForm1;

class SettingsBlockTab {
 public:
  explicit SettingsBlockTab(TForm1& form) : form_(form) {}

  // Finds the block for both copies: its position in the firmware, or -1 when the click ends.
  // `between` runs after the lookup and before its result is tested.
  int64_t FindBlock(QPushButton* clicked, const std::function<void()>& between);
  // One line of the tab's log, named by the button clicked.
  void Log(QPushButton* clicked, const QString& result);
  void ShowFile(const QString& path);
  // The scratch file (file 2) as a whole path: a bare name lies beside the firmware file.
  QString ScratchPath() const;

  // What a copy out wrote: the scratch file, the image and block it came from, and its offset
  // in the scratch file (canonical paths).
  struct ScratchOrigin {
    std::string temp;
    std::string image;
    int64_t position = 0;
    int64_t temp_offset = 0;
    bool operator==(const ScratchOrigin&) const = default;
  };
  void NoteCopiedOut(ScratchOrigin origin) { scratch_origin_ = std::move(origin); }
  // Whether the last copy out of this window wrote exactly this.
  bool CopiedOut(const ScratchOrigin& origin) const { return scratch_origin_ == origin; }
  void ForgetScratch() { scratch_origin_.reset(); }

 private:
  TForm1& form_;
  std::optional<ScratchOrigin> scratch_origin_;
};
