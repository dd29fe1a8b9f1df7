// The work-item dispatcher: the handler of the ISP message as a state machine over a queue of
// posted events. A work item is a chain of steps; each step ends by posting the next event.
//
// How a window drives it:
//   - Post(id) from any thread (IspStart to start the work item in WorkItem, IspEnd on Esc);
//     PostDeviceArrival() for every device-arrival notice of the platform.
//   - After each post the wakeup callback runs (on the posting thread). The window then calls
//     RunNext(), on its own thread or on a worker; RunNext handles the oldest event and returns
//     when its step has ended. While a step runs, RunNext elsewhere returns false at once, so
//     events are handled strictly one at a time in posted order, and an Esc posted during a
//     step ends the work item right after it.
//   - The arrival registration is the dispatcher's own state; SetRegistrationHook tells the
//     window when to watch the transport for arrivals.
//   - Log lines, status text, buttons and caption reach the window through DialogServices,
//     called on the thread that runs the step.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "common/platform/services.h"
#include "flasher/dialog_services.h"
#include "flasher/procedures/isp_steps.h"
#include "flasher/usb/timer_service.h"

namespace ostrel {

class IspDispatcher : public ArrivalSink {
 public:
  IspDispatcher(DialogServices& dialogs, platform::Clock& clock);
  ~IspDispatcher();
  IspDispatcher(const IspDispatcher&) = delete;
  IspDispatcher& operator=(const IspDispatcher&) = delete;

  // The procedures; set once before the first event runs.
  void SetSteps(IspSteps* steps);
  // Runs after every post, on the posting thread; the window schedules RunNext from it.
  void SetWakeup(std::function<void()> wakeup);
  // Runs (on the step's thread) when the registration for arrival notices is taken (true) or
  // dropped (false); the window subscribes to the transport's arrivals there and forwards each
  // one to PostDeviceArrival.
  void SetRegistrationHook(std::function<void(bool registered)> hook);
  // Bounds the wait for the camera's return: when `limit` passes on `timers` while the
  // registration is held, the work item ends with a log line saying that the camera did not
  // come back and what to check. Without it the wait has no end but Esc.
  void SetArrivalLimit(TimerService* timers, std::chrono::milliseconds limit);
  // Ends a wait for the camera's return (the window's Cancel), in queue order, with a log line.
  void CancelArrivalWait();
  // Drops every pending event and ends the work item after the running step: the safe point at
  // which a closing window stops. The log says what was left undone.
  void StopAfterCurrentStep();
  // Runs before each event is handled, with its id and whether it is handled or ignored.
  void SetObserver(std::function<void(int id, bool handled)> observer);

  // Posts an ISP message. An IspArrived posted here counts as an arrival notice of the
  // platform: it runs only while the dispatcher waits for the camera.
  void Post(int event_id);
  void PostDeviceArrival() { Post(IspArrived); }
  // Runs a step of the window's own (the F5 key's burn start, the version check) in queue
  // order, so it never overlaps a step of the dispatcher.
  void PostTask(std::function<void()> task);
  // The first stage of the burn in WorkItem, as IspStart runs it (the backup's read start first
  // when the steps keep one); posts IspWait or IspEnd. For a task of the window's (the F5 key).
  void StartBurnWorkItem();

  // Handles the oldest pending event. False when nothing is pending or a step is running.
  bool RunNext();
  // Handles events until none is pending (for a caller that runs everything on one thread).
  void RunUntilIdle();
  bool HasPending() const;
  // An Esc or another end of the work item waits in the queue.
  bool EndPending() const;
  bool Busy() const;
  bool ArrivalRegistered() const;

  // ArrivalSink, for the first stage of a burn or a read.
  void RegisterArrivalNotice() override;
  void PostIspArrived() override;
  void UnregisterArrivalNotice();

 private:
  struct Event {
    int id = IspEnd;
    // Posted by a first stage whose camera already runs its ISP core.
    bool expected_arrival = false;
    std::function<void()> task;
    // The work item whose step posted it (0: posted from outside). Such an event dies with its
    // work item: after Esc's IspEnd nothing it would have sent goes to the camera.
    uint64_t work = 0;
  };

  void Push(Event event);
  // Posts `id` for the running work item (see Event::work).
  void PostOwn(int id);
  void BeginWorkItem();
  void BurnFirstStage(WorkItem work_item);
  void ArrivedInBurn(WorkItem work_item);
  // Ends a burn's work item that did not reach its end: with AutoPowerDown the log says why the
  // camera was left on.
  void EndBurnEarly(const std::string& why);
  void SetRegistered(bool registered);
  void Handle(const Event& event);
  void RunStep(WorkItem work_item, int id);
  void ParameterDownload();
  void ShowIspVersion();
  void Unexpected(int id);
  void ArrivalTimedOut(uint64_t generation);
  void EndWait(const std::string& line);

  DialogServices& dialogs_;
  platform::Clock& clock_;
  IspSteps* steps_ = nullptr;
  std::function<void()> wakeup_;
  std::function<void(int, bool)> observer_;
  std::function<void(bool)> registration_hook_;

  mutable std::mutex mutex_;
  std::deque<Event> queue_;
  bool running_ = false;
  bool registered_ = false;
  bool stopping_ = false;
  // The running work item (0 when none) and the counter that numbers them.
  uint64_t work_ = 0;
  uint64_t works_started_ = 0;
  // The camera's return that is awaited leads to the backup's read-out, not to the commit.
  bool backup_next_ = false;
  bool version_shown_ = false;
  // The bound of the wait for the camera's return, and the timer of the current wait.
  TimerService* arrival_timers_ = nullptr;
  std::chrono::milliseconds arrival_limit_{0};
  TimerService::TimerId arrival_timer_ = 0;
  uint64_t arrival_generation_ = 0;
};

}  // namespace ostrel
