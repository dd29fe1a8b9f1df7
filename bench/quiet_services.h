// The flasher's window services for a benchmark: nothing is shown, boxes answer OK, and the
// one log line a benchmark checks is remembered.
#pragma once

#include <optional>
#include <string>

#include "flasher/dialog_services.h"

namespace bench {

class QuietDialogs : public platform::Dialogs {
 public:
  platform::Answer MessageBox(const std::string&, const std::string&, platform::Icon,
                              platform::Buttons) override {
    return platform::Answer::kOk;
  }
  std::optional<std::string> OpenFile(const FileRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

class QuietServices : public ostrel::DialogServices {
 public:
  void AddLog(const std::string& line) override {
    if (line == "Read Verify Success !!!") verified = true;
    if (line == "ISP Write File OK !!!") written = true;
  }
  void ClearLog() override {}
  void SetStatusText(const std::string&) override {}
  void EnableButtons(bool) override {}
  void Repaint() override {}
  void SetCaption(const std::string&) override {}
  std::array<uint16_t, 4> ProductVersion() const override { return {5, 5, 2, 0}; }
  platform::Dialogs& Dialogs() override { return dialogs_; }

  bool verified = false;
  bool written = false;

 private:
  QuietDialogs dialogs_;
};

}  // namespace bench
