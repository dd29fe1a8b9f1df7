// The flasher's window services on a console: log lines on standard output (or kept for one
// JSON object), a progress bar on standard error when it is a terminal and plain progress lines
// when it is not, message boxes as lines on standard error answered by a rule.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "flasher/dialog_services.h"

namespace cli {

class ConsoleDialogs : public platform::Dialogs {
 public:
  // `yes`: questions are answered OK / Yes. Otherwise a question is asked on `input` when it is
  // a terminal, and answered Cancel / No with a word about --yes when it is not. `folder`: the
  // answer of a folder picker (empty: cancelled).
  ConsoleDialogs(bool yes, std::string folder, std::FILE* input = stdin);

  platform::Answer MessageBox(const std::string& title, const std::string& text,
                              platform::Icon icon, platform::Buttons buttons) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override;

  struct Shown {
    std::string title;
    std::string text;
  };
  std::vector<Shown> shown() const;

 private:
  bool yes_;
  std::string folder_;
  std::FILE* input_;
  bool input_terminal_;
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

class ConsoleServices : public ostrel::DialogServices {
 public:
  // `echo`: log lines go to standard output as they come (text mode); they are always kept.
  ConsoleServices(bool echo, std::array<uint16_t, 4> version, ConsoleDialogs& dialogs);

  void AddLog(const std::string& line) override;
  void ClearLog() override {}
  void SetStatusText(const std::string& text) override;
  void EnableButtons(bool) override {}
  void Repaint() override {}
  void SetCaption(const std::string& caption) override;
  std::array<uint16_t, 4> ProductVersion() const override { return version_; }
  // Bytes of the transfer the last "Download FILE ..." or "Read resource FILE ..." line began.
  void SetProgress(uint64_t done, uint64_t total) override;
  // Polls of the camera's done flag, and seconds of the wait for its return.
  void SetPollProgress(uint64_t polls, uint64_t allowed);
  void SetWaitProgress(uint64_t seconds, uint64_t limit);
  platform::Dialogs& Dialogs() override { return dialogs_; }

  std::vector<std::string> log() const;
  std::string status() const;
  std::string caption() const;

 private:
  void EndBar();
  // One progress report: "WHAT: 45% (DONE of TOTAL UNIT)"; total 0 ends the current one.
  void Progress(const std::string& what, const char* unit, uint64_t done, uint64_t total);

  bool echo_;
  std::array<uint16_t, 4> version_;
  ConsoleDialogs& dialogs_;
  bool terminal_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::string status_;
  std::string caption_;
  std::string transfer_;  // what the byte counts belong to
  std::string announced_;
  bool bytes_moved_ = false;
  std::string shown_what_;
  bool bar_shown_ = false;
  int last_percent_ = -1;
};

// "[#########           ]  45%" for done of total, `width` cells wide.
std::string ProgressBar(uint64_t done, uint64_t total, int width);

}  // namespace cli
