// How a work item ended, for an end state the operator cannot miss: the steps the dispatcher
// ran, seen through a thin wrapper around the procedures, turned into one line that says what
// happened and what to do next.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "flasher/procedures/isp_steps.h"

namespace ostrel {

struct WorkItemEnd {
  bool ok = false;
  // "Done: ..." or "FAILED: ... <what to do next>".
  std::string text;
};

class OutcomeRecorder : public WatchedIspSteps {
 public:
  explicit OutcomeRecorder(IspSteps& inner) : WatchedIspSteps(inner) {}

  // A new work item starts: what earlier ones did is forgotten.
  void Begin(ostrel::WorkItem work_item);
  // True between Begin() and End().
  bool active() const;
  // How the work item begun last ended; it is no longer active.
  WorkItemEnd End();

 protected:
  int Seen(Step step, int result) override;

 private:
  mutable std::mutex mutex_;
  bool active_ = false;
  ostrel::WorkItem work_item_ = ostrel::WorkItem::kParamOnly;
  std::array<bool, kSteps> ran_{};
  // The first step that failed, and its result.
  int failed_step_ = -1;
  int failed_result_ = 0;
};

}  // namespace ostrel
