// Records everything the flasher's procedures tell their window.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "flasher/dialog_services.h"
#include "testing/fake_services.h"

namespace testing_support {

// The log lines alone: all that the file formats and the protocol may tell.
class RecordingLog : public ostrel::LogSink {
 public:
  // The lock lets procedures log from a worker thread while the test reads; lines keep the order
  // of the calls.
  void AddLog(const std::string& line) override {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  }
  // Returns a copy taken under the lock, so the caller can inspect it while logging goes on.
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

// Each window call is stored under one mutex and handed out as copies; Repaint records nothing,
// and ProductVersion and Dialogs return the public fields below.
class RecordingDialogServices : public ostrel::DialogServices {
 public:
  void AddLog(const std::string& line) override {
    std::lock_guard lock(mutex_);
    log_.push_back(line);
  }
  // The counter lets a test tell a log that was cleared from one that was never written.
  void ClearLog() override {
    std::lock_guard lock(mutex_);
    log_.clear();
    ++clears_;
  }
  void SetStatusText(const std::string& text) override {
    std::lock_guard lock(mutex_);
    status_.push_back(text);
  }
  void EnableButtons(bool enabled) override {
    std::lock_guard lock(mutex_);
    buttons_.push_back(enabled);
  }
  void Repaint() override {}
  // Only the latest caption is kept, unlike the status texts, which keep every call.
  void SetCaption(const std::string& caption) override {
    std::lock_guard lock(mutex_);
    caption_ = caption;
  }
  // Reads the public field without taking the lock.
  std::array<uint16_t, 4> ProductVersion() const override { return version; }
  void SetProgress(uint64_t done, uint64_t total) override {
    std::lock_guard lock(mutex_);
    progress_.emplace_back(done, total);
  }
  platform::Dialogs& Dialogs() override { return dialogs; }

  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<std::string> status() const {
    std::lock_guard lock(mutex_);
    return status_;
  }
  // Every EnableButtons call in order.
  std::vector<bool> buttons() const {
    std::lock_guard lock(mutex_);
    return buttons_;
  }
  // True when EnableButtons was never called; otherwise the last value. For example, calls false
  // then true give true.
  bool buttons_enabled() const {
    std::lock_guard lock(mutex_);
    return buttons_.empty() || buttons_.back();
  }
  std::string caption() const {
    std::lock_guard lock(mutex_);
    return caption_;
  }
  int clears() const {
    std::lock_guard lock(mutex_);
    return clears_;
  }
  std::vector<std::pair<uint64_t, uint64_t>> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }

  std::array<uint16_t, 4> version{5, 5, 2, 0};
  ScriptedDialogs dialogs;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::string> status_;
  std::vector<bool> buttons_;
  std::string caption_;
  int clears_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> progress_;
};

}  // namespace testing_support
