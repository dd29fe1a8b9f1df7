/*
 * ScriptedDialogs answers dialog calls from queues a test fills beforehand and records every call
 * for later checks. RecordingShell keeps the URLs it was asked to open and the programs it was
 * asked to start, and returns its `result` field for each. VirtualClock moves its time only when
 * code sleeps on it or a test advances it, so nothing really waits. ScriptedDialogs and
 * VirtualClock guard every member with one mutex, so other threads may call them while a test
 * reads the records.
 */
#include "testing/fake_services.h"

namespace testing_support {

void ScriptedDialogs::QueueAnswer(platform::Answer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

void ScriptedDialogs::QueueFile(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  files_.push_back(std::move(path));
}

void ScriptedDialogs::QueueFolder(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  folders_.push_back(std::move(path));
}

platform::Answer ScriptedDialogs::MessageBox(const std::string& title, const std::string& text,
                                             platform::Icon icon, platform::Buttons buttons) {
  std::lock_guard lock(mutex_);
  boxes_.push_back({title, text, icon, buttons});
  // Queued answers are used first in, first out, one per box, whatever the box's buttons.
  if (!answers_.empty()) {
    platform::Answer a = answers_.front();
    answers_.pop_front();
    return a;
  }
  // Unscripted, a question is answered by its default button.
  if (buttons == platform::Buttons::kNoYes) return platform::Answer::kNo;
  // Any other button set, such as a plain OK box, gets kOk.
  return (buttons == platform::Buttons::kYesNo || buttons == platform::Buttons::kYesNoCancel)
             ? platform::Answer::kYes
             : platform::Answer::kOk;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const FileRequest& request) {
  std::lock_guard lock(mutex_);
  file_requests_.push_back(request);
  // The request is recorded even when no file is queued; then, as with a queued nullopt, the
  // caller gets nullopt.
  if (files_.empty()) return std::nullopt;
  auto p = files_.front();
  files_.pop_front();
  return p;
}

std::optional<std::string> ScriptedDialogs::BrowseFolder(const std::string& title,
                                                         const std::string& initial_dir) {
  std::lock_guard lock(mutex_);
  // Both strings go into one record, e.g. "Pick|/tmp" for title "Pick" and folder "/tmp".
  folder_requests_.push_back(title + "|" + initial_dir);
  if (folders_.empty()) return std::nullopt;
  auto p = folders_.front();
  folders_.pop_front();
  return p;
}

std::vector<ScriptedDialogs::Shown> ScriptedDialogs::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<platform::Dialogs::FileRequest> ScriptedDialogs::file_requests() const {
  std::lock_guard lock(mutex_);
  return file_requests_;
}

std::vector<std::string> ScriptedDialogs::folder_requests() const {
  std::lock_guard lock(mutex_);
  return folder_requests_;
}

std::string ScriptedDialogs::LastText() const {
  std::lock_guard lock(mutex_);
  return boxes_.empty() ? std::string() : boxes_.back().text;
}

// Only the records are emptied; queued answers, files and folders stay for later calls.
void ScriptedDialogs::Clear() {
  std::lock_guard lock(mutex_);
  boxes_.clear();
  file_requests_.clear();
  folder_requests_.clear();
}

bool RecordingShell::OpenUrl(const std::string& url_or_path) {
  opened.push_back(url_or_path);
  return result;
}

bool RecordingShell::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& working_dir) {
  started.push_back({program, args, working_dir});
  return result;
}

std::chrono::steady_clock::time_point VirtualClock::Now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

// Unlike Advance, a sleep is also counted in `slept_` and `sleeps_`, so those show only what the
// code under test slept.
void VirtualClock::SleepFor(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
  slept_ += duration;
  sleeps_.push_back(duration);
}

// Local time is separate from `now_`: neither sleeping nor Advance changes it, only SetLocalTime.
platform::LocalTime VirtualClock::LocalNow() const {
  std::lock_guard lock(mutex_);
  return local_;
}

void VirtualClock::Advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
}

void VirtualClock::SetLocalTime(platform::LocalTime t) {
  std::lock_guard lock(mutex_);
  local_ = t;
}

std::chrono::milliseconds VirtualClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

std::vector<std::chrono::milliseconds> VirtualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace testing_support
