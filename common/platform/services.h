// Platform services: everything that waits for a person, touches the operating system beyond
// plain files, or takes time. Each has a real implementation (common/qt, or plain C++ for the
// clock) and a test double (testing/). Texts are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Icon { kNone, kInformation, kWarning, kError, kQuestion };
// kNoYes: the buttons Yes and No with No the default, for a question whose safe answer is No.
enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel, kNoYes };
enum class Answer { kOk, kCancel, kYes, kNo };

// Message boxes and file or folder pickers.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual Answer MessageBox(const std::string& title, const std::string& text, Icon icon,
                            Buttons buttons) = 0;
  // `filters` are pairs of description and pattern list ("*.bin;*.brn"), in order.
  struct FileRequest {
    std::string title;
    std::string initial_dir;
    std::string initial_file;
    std::vector<std::pair<std::string, std::string>> filters;
  };
  // The chosen path, or nullopt when the user cancelled.
  virtual std::optional<std::string> OpenFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> BrowseFolder(const std::string& title,
                                                  const std::string& initial_dir) = 0;
};

// Opening addresses and files with their default handler, starting other programs.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual bool OpenUrl(const std::string& url_or_path) = 0;
  // Starts `program` detached with `args`, each passed as one argument, never through a shell.
  virtual bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                             const std::string& working_dir) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void SetText(const std::string& utf8) = 0;
  virtual std::string Text() const = 0;
};

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Time for protocol pauses and time stamps; the test double is a virtual clock, so a 150 s
// wait costs nothing.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point Now() const = 0;
  virtual void SleepFor(std::chrono::milliseconds duration) = 0;
  virtual LocalTime LocalNow() const = 0;
};

// The real clock.
class SystemClock : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() const override;
  void SleepFor(std::chrono::milliseconds duration) override;
  LocalTime LocalNow() const override;
};

}  // namespace platform
