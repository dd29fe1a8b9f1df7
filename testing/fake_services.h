// Test doubles of the platform services: scripted answers, recorded calls, a virtual clock.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/services.h"

namespace testing_support {

// Answers dialogs from scripts; records every box shown. A box with no scripted answer gets
// OK (or Yes for a question with Yes/No, No where No is the default), a picker with no scripted
// path is cancelled.
class ScriptedDialogs : public platform::Dialogs {
 public:
  struct Shown {
    std::string title;
    std::string text;
    platform::Icon icon;
    platform::Buttons buttons;
  };

  void QueueAnswer(platform::Answer answer);
  void QueueFile(std::optional<std::string> path);
  void QueueFolder(std::optional<std::string> path);

  platform::Answer MessageBox(const std::string& title, const std::string& text,
                              platform::Icon icon, platform::Buttons buttons) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override;

  std::vector<Shown> boxes() const;
  std::vector<FileRequest> file_requests() const;
  std::vector<std::string> folder_requests() const;
  // Text of the last box, or "" when none was shown.
  std::string LastText() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<platform::Answer> answers_;
  std::deque<std::optional<std::string>> files_;
  std::deque<std::optional<std::string>> folders_;
  std::vector<Shown> boxes_;
  std::vector<FileRequest> file_requests_;
  std::vector<std::string> folder_requests_;
};

class RecordingShell : public platform::Shell {
 public:
  struct Started {
    std::string program;
    std::vector<std::string> args;
    std::string working_dir;
  };
  bool OpenUrl(const std::string& url_or_path) override;
  bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                     const std::string& working_dir) override;

  std::vector<std::string> opened;
  std::vector<Started> started;
  bool result = true;
};

class FakeClipboard : public platform::Clipboard {
 public:
  void SetText(const std::string& utf8) override { text_ = utf8; }
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// Time moves only when someone sleeps or the test advances it.
class VirtualClock : public platform::Clock {
 public:
  std::chrono::steady_clock::time_point Now() const override;
  void SleepFor(std::chrono::milliseconds duration) override;
  platform::LocalTime LocalNow() const override;

  void Advance(std::chrono::milliseconds duration);
  void SetLocalTime(platform::LocalTime t);
  // Sum of every sleep so far.
  std::chrono::milliseconds slept() const;
  std::vector<std::chrono::milliseconds> sleeps() const;

 private:
  mutable std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{};
  std::chrono::milliseconds slept_{0};
  std::vector<std::chrono::milliseconds> sleeps_;
  platform::LocalTime local_{2026, 1, 2, 3, 4, 5};
};

}  // namespace testing_support
