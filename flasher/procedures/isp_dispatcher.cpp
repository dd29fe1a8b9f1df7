#include "flasher/procedures/isp_dispatcher.h"

#include <cstdio>
#include <string>
#include <utility>

namespace ostrel {
namespace {

bool EndsWorkItem(int id) {
  return id == 2 || id == 4 || id == 6 || id == 8 || id == 10 || id == IspEnd;
}

}  // namespace

IspDispatcher::IspDispatcher(DialogServices& dialogs, platform::Clock& clock)
    : dialogs_(dialogs), clock_(clock) {}

void IspDispatcher::SetSteps(IspSteps* steps) { steps_ = steps; }

void IspDispatcher::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard lock(mutex_);
  wakeup_ = std::move(wakeup);
}

void IspDispatcher::SetObserver(std::function<void(int, bool)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void IspDispatcher::Push(Event event) {
  std::function<void()> wakeup;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(event));
    wakeup = wakeup_;
  }
  if (wakeup) wakeup();
}

void IspDispatcher::Post(int event_id) { Push(Event{event_id, false, {}}); }

void IspDispatcher::PostIspArrived() { Push(Event{IspArrived, true, {}}); }

void IspDispatcher::PostTask(std::function<void()> task) {
  Push(Event{IspEnd, false, std::move(task)});
}

bool IspDispatcher::RunNext() {
  Event event;
  {
    std::lock_guard lock(mutex_);
    if (running_ || queue_.empty()) return false;
    event = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
  }
  Handle(event);
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  return true;
}

void IspDispatcher::RunUntilIdle() {
  while (RunNext()) {
  }
}

bool IspDispatcher::HasPending() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

bool IspDispatcher::Busy() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool IspDispatcher::ArrivalRegistered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void IspDispatcher::SetRegistrationHook(std::function<void(bool)> hook) {
  std::lock_guard lock(mutex_);
  registration_hook_ = std::move(hook);
}

void IspDispatcher::SetRegistered(bool registered) {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(mutex_);
    if (registered_ == registered) return;  // a second registration keeps the first
    registered_ = registered;
    hook = registration_hook_;
  }
  if (hook) hook(registered);
}

void IspDispatcher::RegisterArrivalNotice() { SetRegistered(true); }

void IspDispatcher::UnregisterArrivalNotice() { SetRegistered(false); }

void IspDispatcher::Handle(const Event& event) {
  if (event.task) {
    event.task();
    return;
  }
  const int id = event.id;
  // A camera's return counts only while a work item waits for it; any other arrival (another
  // device, a second notice, a camera plugged in after Esc) must not start a commit or a read.
  const bool handled = id != IspArrived || event.expected_arrival || ArrivalRegistered();
  std::function<void(int, bool)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(id, handled);
  if (!handled) return;

  if (EndsWorkItem(id)) {
    UnregisterArrivalNotice();
    dialogs_.EnableButtons(true);
    return;
  }
  const int work_item = steps_->WorkItem();
  if (work_item < 0 || work_item > 3) {
    dialogs_.AddLog("Error work item!!");
    UnregisterArrivalNotice();
    Post(IspEnd);
    return;
  }
  RunStep(work_item, id);
  // The power-down follows the last step of a burn, whatever that step found.
  if (steps_->AutoPowerDown() &&
      ((work_item == 2 && id == IspVerify) || (work_item == 1 && id == IspArrived))) {
    steps_->PowerDown();
  }
}

void IspDispatcher::RunStep(int work_item, int id) {
  if (work_item == 0) {
    if (id == IspStart) {
      ParameterDownload();
    } else {
      dialogs_.AddLog("Parameter download OK.");
    }
    Post(IspEnd);
    return;
  }
  switch (id) {
    case IspStart: {
      dialogs_.EnableButtons(false);
      const int result = work_item == 3 ? steps_->ReadStart() : steps_->BurnStart();
      Post(result == 0 ? IspWait : IspEnd);
      return;
    }
    case IspWait:
      clock_.SleepFor(std::chrono::milliseconds(1));
      return;
    case IspArrived:
      UnregisterArrivalNotice();
      ShowIspVersion();
      if (work_item == 3) {
        steps_->GetResourceFiles();
        Post(IspEnd);
      } else {
        const int result = steps_->CommitBurn();
        Post(work_item == 2 && result == 0 ? IspVerify : IspEnd);
      }
      return;
    case IspVerify:
      if (work_item == 2) {
        steps_->ReadVerify();
        Post(IspEnd);
        return;
      }
      Unexpected(id);
      return;
    default:
      Unexpected(id);
      return;
  }
}

void IspDispatcher::ParameterDownload() {
  // The buttons stay enabled and the camera's state is not asked for a parameter download.
  bool ok = true;
  if (steps_->ChipID() == 10) ok = steps_->DownloadParamFile() == 0;
  dialogs_.AddLog(ok ? "Parameter download OK." : "Parameter download Fail.");
}

void IspDispatcher::ShowIspVersion() {
  std::array<uint8_t, 8> version{};
  if (steps_->GetFwVersion(version) != 0) {
    dialogs_.AddLog("Get ISP Version Failed!");
    return;
  }
  char line[64];
  std::snprintf(line, sizeof line, "ISP Version(%d,%d,%d,%d)", version[0], version[1], version[2],
                version[3]);
  dialogs_.AddLog(line);
  const std::array<uint16_t, 4> own = dialogs_.ProductVersion();
  char caption[96];
  if (own[3] != 0) {
    std::snprintf(caption, sizeof caption, "ISP Q960 [%u.%u.%u.%u] - [%u.%u.%u.%u]", own[0],
                  own[1], own[2], own[3], version[0], version[1], version[2], version[3]);
  } else {
    std::snprintf(caption, sizeof caption, "ISP Q960 [%u.%u.%u] - [%u.%u.%u.%u]", own[0], own[1],
                  own[2], version[0], version[1], version[2], version[3]);
  }
  dialogs_.SetCaption(caption);
}

void IspDispatcher::Unexpected(int id) {
  dialogs_.AddLog("  Unknow Isp Msg Id ... " + std::to_string(id));
  UnregisterArrivalNotice();
  Post(IspEnd);
}

}  // namespace ostrel
