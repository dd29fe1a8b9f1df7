#include "cli/console_services.h"

#include <unistd.h>

#include <cstdio>

namespace cli {

platform::Answer ConsoleDialogs::MessageBox(const std::string& title, const std::string& text,
                                            platform::Icon, platform::Buttons buttons) {
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, text});
  }
  std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
  switch (buttons) {
    case platform::Buttons::kOk:
      return platform::Answer::kOk;
    case platform::Buttons::kOkCancel:
      return yes_ ? platform::Answer::kOk : platform::Answer::kCancel;
    case platform::Buttons::kYesNo:
    case platform::Buttons::kYesNoCancel:
      return yes_ ? platform::Answer::kYes : platform::Answer::kNo;
  }
  return platform::Answer::kCancel;
}

std::optional<std::string> ConsoleDialogs::OpenFile(const FileRequest&) { return std::nullopt; }

std::optional<std::string> ConsoleDialogs::BrowseFolder(const std::string&, const std::string&) {
  if (folder_.empty()) return std::nullopt;
  return folder_;
}

std::vector<ConsoleDialogs::Shown> ConsoleDialogs::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

ConsoleServices::ConsoleServices(bool echo, std::array<uint16_t, 4> version,
                                 ConsoleDialogs& dialogs)
    : echo_(echo), version_(version), dialogs_(dialogs), terminal_(isatty(STDERR_FILENO) != 0) {}

void ConsoleServices::AddLog(const std::string& line) {
  std::lock_guard lock(mutex_);
  log_.push_back(line);
  if (!echo_) return;
  // A line never lands in the middle of the bar.
  if (bar_shown_) std::fputs("\r\033[K", stderr);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  bar_shown_ = false;
}

void ConsoleServices::SetStatusText(const std::string& text) {
  std::lock_guard lock(mutex_);
  status_ = text;
}

void ConsoleServices::SetCaption(const std::string& caption) {
  std::lock_guard lock(mutex_);
  caption_ = caption;
}

std::string ProgressBar(uint64_t done, uint64_t total, int width) {
  if (total == 0) return "";
  if (done > total) done = total;
  const int filled = static_cast<int>(done * static_cast<uint64_t>(width) / total);
  const int percent = static_cast<int>(done * 100 / total);
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), ' ') + tail;
}

void ConsoleServices::SetProgress(uint64_t done, uint64_t total) {
  std::lock_guard lock(mutex_);
  if (total == 0) {
    if (bar_shown_) std::fputs("\n", stderr);
    bar_shown_ = false;
    last_percent_ = -1;
    return;
  }
  const int percent = static_cast<int>((done > total ? total : done) * 100 / total);
  if (terminal_) {
    if (percent == last_percent_ && bar_shown_) return;
    std::fprintf(stderr, "\r%s %llu/%llu", ProgressBar(done, total, 40).c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    std::fflush(stderr);
    bar_shown_ = true;
  } else if (percent / 10 != last_percent_ / 10 || last_percent_ < 0) {
    // Plain lines at every tenth, so that a log file stays short.
    std::fprintf(stderr, "progress %d%% (%llu/%llu)\n", percent,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
  }
  last_percent_ = percent;
}

std::vector<std::string> ConsoleServices::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::string ConsoleServices::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::string ConsoleServices::caption() const {
  std::lock_guard lock(mutex_);
  return caption_;
}

}  // namespace cli
