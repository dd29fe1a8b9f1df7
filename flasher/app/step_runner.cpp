/*
 * Runs the dispatcher's pending events one at a time on a single-thread pool, so the window thread
 * stays free. The dispatcher's wakeup queues Pump onto the window thread, and Pump starts one
 * event. When the event ends, the worker queues StepEnded back, which clears the running flag,
 * runs or drops the commands WhenIdle held, and pumps again. Dialogs a step raises block the
 * worker until the window thread answers.
 */
#include "flasher/app/step_runner.h"

#include <QCoreApplication>
#include <QThread>
#include <utility>

namespace ostrel {

StepRunner::StepRunner(IspDispatcher& dispatcher) : dispatcher_(dispatcher) {
  worker_.setMaxThreadCount(1);
  // The wakeup may come from any thread; queuing Pump onto this object's thread keeps
  // step_running_ and the command queue on the window thread alone.
  dispatcher_.SetWakeup([this] {
    QMetaObject::invokeMethod(
        this, [this] { Pump(); }, Qt::QueuedConnection);
  });
}

StepRunner::~StepRunner() { Stop(); }

void StepRunner::Stop() {
  // Set first, so a Pump or StepEnded queued meanwhile starts nothing new.
  stopped_ = true;
  // A step may be waiting for the window thread (a box): keep serving it until the step ends.
  while (!worker_.waitForDone(10)) QCoreApplication::processEvents();
  // A late arrival or time-out of the dispatcher reaches nothing of the window.
  dispatcher_.SetWakeup(nullptr);
}

bool StepRunner::OnWindowThreadNow() const { return QThread::currentThread() == thread(); }

void StepRunner::OnWindowThread(std::function<void()> fn) {
  if (OnWindowThreadNow()) {
    fn();
  } else {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  }
}

bool StepRunner::Idle() const {
  return !step_running_ && waiting_commands_.empty() && !dispatcher_.HasPending();
}

void StepRunner::WhenIdle(std::function<void()> command) {
  if (step_running_) {
    waiting_commands_.push_back(std::move(command));
    return;
  }
  command();
}

void StepRunner::Pump() {
  // When this returns early, a later wakeup or StepEnded calls Pump again.
  if (step_running_ || stopped_ || !dispatcher_.HasPending()) return;
  step_running_ = true;
  worker_.start([this] {
    dispatcher_.RunNext();
    // Queued, not called, so StepEnded and the commands it runs happen on the window thread.
    QMetaObject::invokeMethod(
        this, [this] { StepEnded(); }, Qt::QueuedConnection);
  });
}

void StepRunner::StepEnded() {
  step_running_ = false;
  if (stopped_) return;
  if (drop_commands_) {
    waiting_commands_.clear();
  } else {
    // Commands run in the order held; should step_running_ become set, the rest keep waiting.
    while (!waiting_commands_.empty() && !step_running_) {
      auto command = std::move(waiting_commands_.front());
      waiting_commands_.pop_front();
      command();
    }
  }
  // Before step_ended_, so that callback already sees the next pending step started.
  Pump();
  if (step_ended_) step_ended_();
}

template <typename R, typename Fn>
R WindowThreadDialogs::Call(R stopped_answer, Fn fn) {
  if (runner_.OnWindowThreadNow()) return runner_.stopped() ? stopped_answer : fn();
  // This thread blocks until the window thread has run the lambda, so its references to result and
  // fn stay valid; stopped() is checked there at run time.
  R result = stopped_answer;
  QMetaObject::invokeMethod(
      &runner_, [&] { result = runner_.stopped() ? stopped_answer : fn(); },
      Qt::BlockingQueuedConnection);
  return result;
}

platform::Answer WindowThreadDialogs::MessageBox(const std::string& title, const std::string& text,
                                                 platform::Icon icon, platform::Buttons buttons) {
  return Call(platform::Answer::kCancel,
              [&] { return inner_.MessageBox(title, text, icon, buttons); });
}

std::optional<std::string> WindowThreadDialogs::OpenFile(const FileRequest& request) {
  return Call(std::optional<std::string>(), [&] { return inner_.OpenFile(request); });
}

std::optional<std::string> WindowThreadDialogs::BrowseFolder(const std::string& title,
                                                             const std::string& initial_dir) {
  return Call(std::optional<std::string>(),
              [&] { return inner_.BrowseFolder(title, initial_dir); });
}

}  // namespace ostrel
