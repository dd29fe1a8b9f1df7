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

IspDispatcher::~IspDispatcher() {
  TimerService* timers = nullptr;
  TimerService::TimerId timer = 0;
  {
    std::lock_guard lock(mutex_);
    timers = arrival_timers_;
    timer = arrival_timer_;
    ++arrival_generation_;
  }
  if (timers && timer) timers->Cancel(timer);
}

void IspDispatcher::SetArrivalLimit(TimerService* timers, std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  arrival_timers_ = timers;
  arrival_limit_ = limit;
}

void IspDispatcher::CancelArrivalWait() {
  PostTask([this] {
    if (ArrivalRegistered()) EndWait("Waiting for the camera cancelled.");
  });
}

void IspDispatcher::StopAfterCurrentStep() {
  std::function<void()> wakeup;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // What the running step posts from now on is dropped too: nothing follows it.
    queue_.clear();
    queue_.push_back(Event{IspEnd, false, [this] {
                             UnregisterArrivalNotice();
                             dialogs_.AddLog(
                                 "Stopped: the window was closed before the work item ended.");
                             dialogs_.EnableButtons(true);
                           }});
    stopping_ = true;
    wakeup = wakeup_;
  }
  if (wakeup) wakeup();
}

void IspDispatcher::ArrivalTimedOut(uint64_t generation) {
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(mutex_);
    if (!registered_ || generation != arrival_generation_) return;
    limit = arrival_limit_;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  EndWait("The camera did not come back within " + std::to_string(seconds) +
          " s. Check the USB cable and that the camera is in setup mode, then start again.");
}

void IspDispatcher::EndWait(const std::string& line) {
  UnregisterArrivalNotice();
  dialogs_.AddLog(line);
  dialogs_.EnableButtons(true);
}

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
    if (stopping_) return;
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
  TimerService* timers = nullptr;
  TimerService::TimerId old_timer = 0;
  std::chrono::milliseconds limit{0};
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (registered_ == registered) return;  // a second registration keeps the first
    registered_ = registered;
    hook = registration_hook_;
    timers = arrival_timers_;
    old_timer = arrival_timer_;
    arrival_timer_ = 0;
    limit = arrival_limit_;
    generation = ++arrival_generation_;
  }
  if (timers && old_timer) timers->Cancel(old_timer);
  if (registered && timers && limit.count() > 0) {
    // The expiry only posts: the wait ends in queue order, on the thread that runs the steps.
    const TimerService::TimerId timer = timers->Start(limit, [this, generation] {
      PostTask([this, generation] { ArrivalTimedOut(generation); });
    });
    bool stale = false;
    {
      std::lock_guard lock(mutex_);
      stale = arrival_generation_ != generation;
      if (!stale) arrival_timer_ = timer;
    }
    if (stale) timers->Cancel(timer);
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
      } else if (steps_->BackupBeforeBurn() != 0) {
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
    std::snprintf(caption, sizeof caption, "ISP Q960 [%u.%u.%u.%u] - [%u.%u.%u.%u]", own[0], own[1],
                  own[2], own[3], version[0], version[1], version[2], version[3]);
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
