/*
 * Runs the flasher's dialog and window services on a console. ConsoleDialogs keeps each message
 * box under its mutex, prints it on standard error, and answers from --yes, from a typed line, or
 * by refusing when standard input is no console. ConsoleServices keeps log lines, status and
 * caption under its own mutex and echoes log lines to standard output when asked. It turns byte,
 * poll and wait counts into one progress display: a bar redrawn in place on a terminal, or a line
 * at each tenth otherwise. The announcement lines that AddLog sees name the transfer that later
 * SetProgress byte counts belong to.
 */
#include "cli/console_services.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#undef MessageBox  // <windows.h>'s macro; ours is a member of the dialog services
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// A person at a terminal. On Windows isatty() is true of every character device, NUL included,
// so `< NUL` would count as one: there only a console is.
bool IsTerminal(std::FILE* file) {
#ifdef _WIN32
  DWORD mode = 0;
  // GetConsoleMode fails for a handle that is a file, a pipe or NUL.
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &mode) != 0;
#else
  return isatty(fileno(file)) != 0;
#endif
}

}  // namespace

ConsoleDialogs::ConsoleDialogs(bool yes, std::string folder, std::FILE* input)
    : yes_(yes),
      folder_(std::move(folder)),
      input_(input),
      input_terminal_(input && IsTerminal(input)) {}

platform::Answer ConsoleDialogs::MessageBox(const std::string& title, const std::string& text,
                                            platform::Icon, platform::Buttons buttons) {
  {
    std::lock_guard lock(mutex_);
    shown_.push_back({title, text});
  }
  std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
  // An OK-only box needs no answer, so it returns before --yes or the input are consulted.
  if (buttons == platform::Buttons::kOk) return platform::Answer::kOk;
  const bool ok_cancel = buttons == platform::Buttons::kOkCancel;
  const platform::Answer agree = ok_cancel ? platform::Answer::kOk : platform::Answer::kYes;
  const platform::Answer refuse = ok_cancel ? platform::Answer::kCancel : platform::Answer::kNo;
  const char* agree_word = ok_cancel ? "OK" : "Yes";
  const char* refuse_word = ok_cancel ? "Cancel" : "No";
  if (yes_) return agree;
  if (!input_terminal_) {
    std::fprintf(stderr,
                 "  answered %s: standard input is not a terminal to ask on; --yes answers %s\n",
                 refuse_word, agree_word);
    return refuse;
  }
  std::fprintf(stderr, "  %s? [y/N] ", agree_word);
  std::fflush(stderr);
  char line[64] = {};
  // End of file or a read error refuses. Only the first character counts, so "yes" agrees, while
  // an empty line takes the default N.
  if (!std::fgets(line, sizeof line, input_)) return refuse;
  return line[0] == 'y' || line[0] == 'Y' ? agree : refuse;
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
    : echo_(echo), version_(version), dialogs_(dialogs), terminal_(IsTerminal(stderr)) {}

void ConsoleServices::AddLog(const std::string& line) {
  std::lock_guard lock(mutex_);
  log_.push_back(line);
  // The procedures announce each transfer with the file it moves.
  for (const char* start : {"Download ", "Read resource "}) {
    if (line.starts_with(start) && line.ends_with(" ...")) {
      // "Download fw.bin ..." sets both transfer_ and announced_ to "Download fw.bin". announced_
      // keeps that name after transfer_ is cleared, for the "Write File...." line below.
      transfer_ = announced_ = line.substr(0, line.size() - 4);
    }
  }
  // The firmware's blocks follow the restart block that its announcement began with.
  if (line == "  Write File....") transfer_ = announced_;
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
  // For done 450, total 1000 and width 40: filled is 18 and percent is 45. The result is "[", 18
  // '#', 22 blanks, then "]  45%".
  const int filled = static_cast<int>(done * static_cast<uint64_t>(width) / total);
  const int percent = static_cast<int>(done * 100 / total);
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3d%%", percent);
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(width - filled), ' ') + tail;
}

void ConsoleServices::SetProgress(uint64_t done, uint64_t total) {
  std::lock_guard lock(mutex_);
  // A total of 0 ends the bar through Progress; the lines below decide whether the transfer name
  // is also dropped.
  Progress(transfer_.empty() ? std::string("USB transfer") : transfer_, "bytes", done, total);
  // A transfer's end ends its announcement; the end of a wait before it does not.
  if (total != 0) {
    // A total-0 call that comes before any bytes have moved keeps transfer_, so the announced name
    // still labels the bytes that follow a wait.
    bytes_moved_ = true;
  } else if (bytes_moved_) {
    transfer_.clear();
    bytes_moved_ = false;
  }
}

void ConsoleServices::SetPollProgress(uint64_t polls, uint64_t allowed) {
  std::lock_guard lock(mutex_);
  Progress("waiting for the camera's done flag", "polls", polls, allowed);
}

void ConsoleServices::SetWaitProgress(uint64_t seconds, uint64_t limit) {
  std::lock_guard lock(mutex_);
  Progress("waiting for the camera to come back", "s", seconds, limit);
}

void ConsoleServices::Progress(const std::string& what, const char* unit, uint64_t done,
                               uint64_t total) {
  // Ending moves past a bar that is shown. Resetting last_percent_ to -1 makes the next count
  // print at once.
  if (total == 0) {
    if (bar_shown_) std::fputs("\n", stderr);
    bar_shown_ = false;
    last_percent_ = -1;
    return;
  }
  // Another count starts its own bar and lines.
  if (what != shown_what_) {
    if (bar_shown_) std::fputs("\n", stderr);
    bar_shown_ = false;
    last_percent_ = -1;
    shown_what_ = what;
  }
  const int percent = static_cast<int>((done > total ? total : done) * 100 / total);
  const auto d = static_cast<unsigned long long>(done);
  const auto t = static_cast<unsigned long long>(total);
  if (terminal_) {
    // On a terminal, the bar is redrawn only when the whole percent changes, not on every call.
    if (percent == last_percent_ && bar_shown_) return;
    std::fprintf(stderr, "\r%s %s: %llu of %llu %s", ProgressBar(done, total, 40).c_str(),
                 what.c_str(), d, t, unit);
    std::fflush(stderr);
    bar_shown_ = true;
  } else if (percent / 10 != last_percent_ / 10 || last_percent_ < 0) {
    // Plain lines at every tenth, so that a log file stays short.
    std::fprintf(stderr, "progress %s: %d%% (%llu of %llu %s)\n", what.c_str(), percent, d, t,
                 unit);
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
