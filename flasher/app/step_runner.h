// StepRunner: the bridge between the window thread and the thread the flasher's steps run on.
//
// The dispatcher takes its events one at a time in posted order; a step's USB work must not
// freeze the window. So each event runs on a worker thread of its own while the window keeps
// painting, and the next starts only once the window thread has seen the step end: Esc and the
// operator's commands come between two steps, never in the middle of one. What a step tells the
// window is run on the window thread in order (OnWindowThread); a box or picker a step raises
// comes up there while the step waits for the answer (WindowThreadDialogs). Commands that touch
// the settings wait behind a running step, as they would in a single-threaded message queue.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "common/platform/services.h"
#include "flasher/procedures/isp_dispatcher.h"

namespace ostrel {

class StepRunner : public QObject {
 public:
  // Lives on the window thread (the thread that creates it); `dispatcher` must outlive it.
  explicit StepRunner(IspDispatcher& dispatcher);
  ~StepRunner() override;
  StepRunner(const StepRunner&) = delete;
  StepRunner& operator=(const StepRunner&) = delete;

  // Runs `fn` on the window thread: at once when called there, queued behind what is queued
  // otherwise.
  void OnWindowThread(std::function<void()> fn);
  // Runs `command` on the window thread now, or after the running step when one runs.
  void WhenIdle(std::function<void()> command);
  // Told on the window thread after each step, once the commands waiting behind it have run
  // and the next step has been started.
  void SetStepEnded(std::function<void()> step_ended) { step_ended_ = std::move(step_ended); }
  // From now on the commands waiting behind a step are dropped, not run (the window closes
  // once the work item has stopped).
  void DropWaitingCommands() { drop_commands_ = true; }
  // Nothing new starts and no box comes up; waits for the running step, serving the window
  // thread meanwhile (the step may wait for it). Called by the window as it goes.
  void Stop();

  bool StepRunning() const { return step_running_; }
  bool stopped() const { return stopped_; }
  // No step runs, none is pending and no command waits.
  bool Idle() const;
  bool OnWindowThreadNow() const;

 private:
  // Starts the next dispatcher event on the worker when none runs.
  void Pump();
  void StepEnded();

  IspDispatcher& dispatcher_;
  QThreadPool worker_;
  bool step_running_ = false;
  bool stopped_ = false;
  bool drop_commands_ = false;
  std::deque<std::function<void()>> waiting_commands_;
  std::function<void()> step_ended_;
};

// The platform's dialogs, always shown on the window thread: a step on the worker waits for the
// answer. Once the runner has stopped, nothing new is shown and the answer is Cancel.
class WindowThreadDialogs : public platform::Dialogs {
 public:
  WindowThreadDialogs(StepRunner& runner, platform::Dialogs& inner)
      : runner_(runner), inner_(inner) {}

  platform::Answer MessageBox(const std::string& title, const std::string& text,
                              platform::Icon icon, platform::Buttons buttons) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title,
                                          const std::string& initial_dir) override;

 private:
  template <typename R, typename Fn>
  R Call(R stopped_answer, Fn fn);

  StepRunner& runner_;
  platform::Dialogs& inner_;
};

}  // namespace ostrel
