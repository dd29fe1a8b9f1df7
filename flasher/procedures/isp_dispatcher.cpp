/*
 * Runs the ISP work items as a queue of events that are handled one at a time. Push appends an
 * event under the mutex and then calls the wakeup. RunNext pops the oldest event, and Handle
 * either runs a posted task or uses RunStep to call the IspSteps procedure chosen by the work item
 * and id; that procedure in turn posts the next event. The mutex guards the queue, the running
 * flag, the work number and the arrival state, while callbacks, steps and dialog calls run outside
 * it so they can post again. Events carry the number of the work item that posted them, and each
 * registration carries a generation, so leftover events and timer expiries from an earlier wait do
 * nothing.
 */
#include "flasher/procedures/isp_dispatcher.h"

#include <cstdio>
#include <string>
#include <utility>

namespace ostrel {
namespace {

// True for the ids that close a work item without running a step: the even ids 2 through 10 and
// IspEnd. Handle and EndPending both use it, so a change here changes both what ends a work item
// and what counts as a pending end.
bool EndsWorkItem(int id) {
  return id == 2 || id == 4 || id == 6 || id == 8 || id == 10 || id == IspEnd;
}

}  // namespace

IspDispatcher::IspDispatcher(DialogServices& dialogs, platform::Clock& clock)
    : dialogs_(dialogs), clock_(clock) {}

// Bumping the generation under the lock turns any expiry that still gets queued into a no-op in
// ArrivalTimedOut; the timer is cancelled only after the lock is released, so no call into the
// timer service holds mutex_.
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

// Only stored here; it takes effect at the next registration, when SetRegistered starts a timer. A
// zero limit or a null service starts none.
void IspDispatcher::SetArrivalLimit(TimerService* timers, std::chrono::milliseconds limit) {
  std::lock_guard lock(mutex_);
  arrival_timers_ = timers;
  arrival_limit_ = limit;
}

void IspDispatcher::CancelArrivalWait() {
  // The check runs as a queued task, so a cancel that arrives after the camera's return was
  // already handled finds no registration and does nothing.
  PostTask([this] {
    if (ArrivalRegistered()) EndWait("Waiting for the camera cancelled.");
  });
}

void IspDispatcher::StopAfterCurrentStep() {
  std::function<void()> wakeup;
  {
    std::lock_guard lock(mutex_);
    // A second call returns at once, keeping the single end task already queued.
    if (stopping_) return;
    // What the running step posts from now on is dropped too: nothing follows it.
    queue_.clear();
    // Queued as a task, so Handle runs it without the work-number check and without asking the
    // steps for the work item.
    queue_.push_back(Event{IspEnd, false, [this] {
                             UnregisterArrivalNotice();
                             dialogs_.AddLog(
                                 "Stopped: the window was closed before the work item ended.");
                             dialogs_.EnableButtons(true);
                           }});
    // From here Push drops every post, including those of the running step, so the task above is
    // the last event run.
    stopping_ = true;
    wakeup = wakeup_;
  }
  if (wakeup) wakeup();
}

void IspDispatcher::ArrivalTimedOut(uint64_t generation) {
  std::chrono::milliseconds limit;
  {
    std::lock_guard lock(mutex_);
    // The generation identifies the registration whose timer fired; any later register or
    // unregister has moved arrival_generation_ on, so an expiry queued before that returns without
    // effect.
    if (!registered_ || generation != arrival_generation_) return;
    limit = arrival_limit_;
  }
  // Truncated to whole seconds: a 1500 ms limit is logged as 1 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  EndWait("The camera did not come back within " + std::to_string(seconds) +
          " s. Check the USB cable and that the camera is in setup mode, then start again.");
}

void IspDispatcher::EndWait(const std::string& line) {
  // Ends the wait without queuing IspEnd. Clearing work_ makes every event the old work item
  // posted count as stale in Handle.
  UnregisterArrivalNotice();
  {
    std::lock_guard lock(mutex_);
    work_ = 0;
    backup_next_ = false;
  }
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
  // The wakeup is copied under the lock and called outside it, so it may post or call RunNext
  // itself without deadlocking on the non-recursive mutex.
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

void IspDispatcher::PostIspArrived() {
  uint64_t work;
  {
    std::lock_guard lock(mutex_);
    work = work_;
  }
  // Marked expected and stamped with the running work number, so Handle accepts it with no
  // registration held, but only while that same work item runs. PostDeviceArrival instead posts
  // with work 0 and depends on the registration.
  Push(Event{IspArrived, true, {}, work});
}

void IspDispatcher::PostOwn(int id) {
  uint64_t work;
  {
    std::lock_guard lock(mutex_);
    work = work_;
  }
  Push(Event{id, false, {}, work});
}

void IspDispatcher::BeginWorkItem() {
  std::lock_guard lock(mutex_);
  // Numbers start at 1 so that 0 can mean "no work item" both in work_ and in the work field of
  // outside posts.
  work_ = ++works_started_;
  backup_next_ = false;
  version_shown_ = false;
}

void IspDispatcher::StartBurnWorkItem() {
  BeginWorkItem();
  // Uses steps_ unchecked: SetSteps must have been called first.
  BurnFirstStage(steps_->WorkItem());
}

void IspDispatcher::PostTask(std::function<void()> task) {
  // The id IspEnd is never read for a task: Handle runs any event with a task and returns, and
  // EndPending skips tasks.
  Push(Event{IspEnd, false, std::move(task)});
}

bool IspDispatcher::RunNext() {
  Event event;
  {
    std::lock_guard lock(mutex_);
    // Returning false while another thread runs a step keeps handling strictly serial; what was
    // posted meanwhile waits for a later call.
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
    // Every change bumps the generation, which disowns the previous timer's expiry and any Start
    // still under way below.
    generation = ++arrival_generation_;
  }
  if (timers && old_timer) timers->Cancel(old_timer);
  if (registered && timers && limit.count() > 0) {
    // The expiry only posts: the wait ends in queue order, on the thread that runs the steps.
    const TimerService::TimerId timer = timers->Start(limit, [this, generation] {
      PostTask([this, generation] { ArrivalTimedOut(generation); });
    });
    // A concurrent SetRegistered or the destructor may have run between the unlock and Start; the
    // generation then differs, so this timer belongs to no registration and is cancelled rather
    // than stored.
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
  // What a step posted for its own work item counts only while that work item runs.
  bool current = true;
  {
    std::lock_guard lock(mutex_);
    // Outside posts (work 0) are always current. A stamped event counts only while work_ still
    // holds its number, so once an end sets work_ to 0 every stamped leftover is ignored.
    current = event.work == 0 || event.work == work_;
  }
  const bool handled =
      current && (id != IspArrived || event.expected_arrival || ArrivalRegistered());
  std::function<void(int, bool)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  // The observer sees ignored events as well, with handled false.
  if (observer) observer(id, handled);
  if (!handled) return;

  // The even ids end quietly: no log line, unlike Unexpected and the error path below.
  if (EndsWorkItem(id)) {
    UnregisterArrivalNotice();
    {
      std::lock_guard lock(mutex_);
      work_ = 0;
      backup_next_ = false;
    }
    dialogs_.EnableButtons(true);
    return;
  }
  const WorkItem work_item = steps_->WorkItem();
  // Values outside the enum (the tests use 4 and -1) are rejected here for every id except the
  // ending ones handled above.
  if (!IsWorkItem(work_item)) {
    dialogs_.AddLog("Error work item!!");
    UnregisterArrivalNotice();
    Post(IspEnd);
    return;
  }
  RunStep(work_item, id);
}

void IspDispatcher::EndBurnEarly(const std::string& why) {
  if (steps_->AutoPowerDown()) dialogs_.AddLog("Camera left on (AutoPowerDown): " + why);
  Post(IspEnd);
}

void IspDispatcher::BurnFirstStage(WorkItem work_item) {
  bool backup_first = false;
  if (work_item == WorkItem::kBurn || work_item == WorkItem::kBurnAndVerify) {
    backup_first = steps_->BackupFirst();
  }
  {
    std::lock_guard lock(mutex_);
    // Set before the first stage runs, because that stage may post its arrival at once;
    // ArrivedInBurn reads this flag to choose between the read-out and the commit.
    backup_next_ = backup_first;
  }
  int result;
  if (work_item == WorkItem::kRead) {
    result = steps_->ReadStart();
  } else if (backup_first) {
    // The backup is read out of a camera that has received nothing of the burn yet: the read's
    // own first stage brings it into its ISP core.
    result = steps_->BackupStart();
  } else {
    result = steps_->BurnStart();
  }
  if (result == 0) {
    // Posted after whatever the stage posted, so an arrival posted by the stage is handled before
    // this wait.
    Post(IspWait);
  } else if (work_item == WorkItem::kRead) {
    // A failed read ends without the AutoPowerDown note, which only applies to burns.
    Post(IspEnd);
  } else {
    EndBurnEarly("nothing was burnt.");
  }
}

void IspDispatcher::ArrivedInBurn(WorkItem work_item) {
  bool backup_next;
  {
    std::lock_guard lock(mutex_);
    backup_next = backup_next_;
    // Cleared on the first arrival, so the next arrival of the same work item goes to the commit.
    backup_next_ = false;
  }
  if (backup_next) {
    if (steps_->BackupBeforeBurn() != 0) {
      EndBurnEarly("nothing was burnt.");
      return;
    }
    // Esc during the read-out: nothing of the burn goes out.
    if (EndPending()) return;
    // The camera runs its ISP core now: the image goes to it directly and the commit follows.
    if (steps_->BurnStart() != 0) {
      EndBurnEarly("nothing was burnt.");
      return;
    }
    // The next arrival now finds backup_next_ false and commits.
    Post(IspWait);
    return;
  }
  const int result = steps_->CommitBurn();
  if (result != 0) {
    // Result 301 gets its own text; any other nonzero result, such as 22, is logged as "(result
    // 22)".
    EndBurnEarly(result == 301
                     ? "the burn was not seen to finish within IspTimeoutSec polls."
                     : "the burn was not seen to finish (result " + std::to_string(result) + ").");
    return;
  }
  if (work_item == WorkItem::kBurnAndVerify) {
    PostOwn(IspVerify);
    return;
  }
  // Only a burn whose end the camera reported may be switched off.
  if (steps_->AutoPowerDown()) steps_->PowerDown();
  Post(IspEnd);
}

bool IspDispatcher::EndPending() const {
  std::lock_guard lock(mutex_);
  for (const Event& event : queue_) {
    // Tasks are skipped even though their id is IspEnd, so a posted task never counts as a pending
    // end.
    if (!event.task && EndsWorkItem(event.id)) return true;
  }
  return false;
}

void IspDispatcher::RunStep(WorkItem work_item, int id) {
  if (work_item == WorkItem::kParamOnly) {
    // A parameter-only work item ends after any id: IspStart downloads, and every other id only
    // logs success.
    if (id == IspStart) {
      ParameterDownload();
    } else {
      dialogs_.AddLog("Parameter download OK.");
    }
    Post(IspEnd);
    return;
  }
  switch (id) {
    case IspStart:
      // BeginWorkItem comes before the first stage, so an arrival that the stage posts through
      // PostIspArrived already carries the new number.
      dialogs_.EnableButtons(false);
      BeginWorkItem();
      BurnFirstStage(work_item);
      return;
    case IspWait:
      // Posts nothing: the next step comes from the camera's arrival, a task or an end.
      clock_.SleepFor(std::chrono::milliseconds(1));
      return;
    case IspArrived: {
      // The registration is dropped first, so any further device notice is ignored by Handle.
      UnregisterArrivalNotice();
      bool show_version;
      {
        std::lock_guard lock(mutex_);
        // A backup burn arrives twice in one work item; the version is shown only on the first
        // arrival.
        show_version = !version_shown_;
        version_shown_ = true;
      }
      if (show_version) ShowIspVersion();
      if (work_item == WorkItem::kRead) {
        steps_->GetResourceFiles();
        Post(IspEnd);
      } else {
        ArrivedInBurn(work_item);
      }
      return;
    }
    case IspVerify:
      if (work_item == WorkItem::kBurnAndVerify) {
        steps_->ReadVerify();
        // The burn's end was seen before the read-back began.
        if (steps_->AutoPowerDown()) steps_->PowerDown();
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
  // Only chip id 10 has a parameter file; any other chip reports success without a download.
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
  // Drops the registration and ends the work item, so an id that no step expects never leaves a
  // wait open.
  dialogs_.AddLog("  Unknow Isp Msg Id ... " + std::to_string(id));
  UnregisterArrivalNotice();
  Post(IspEnd);
}

}  // namespace ostrel
