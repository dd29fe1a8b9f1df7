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

class OutcomeRecorder : public IspSteps {
 public:
  explicit OutcomeRecorder(IspSteps& inner) : inner_(inner) {}

  // A new work item starts: what earlier ones did is forgotten.
  void Begin(ostrel::WorkItem work_item);
  // True between Begin() and End().
  bool active() const;
  // How the work item begun last ended; it is no longer active.
  WorkItemEnd End();

  ostrel::WorkItem WorkItem() const override { return inner_.WorkItem(); }
  int ChipID() const override { return inner_.ChipID(); }
  bool AutoPowerDown() const override { return inner_.AutoPowerDown(); }
  int DownloadParamFile() override { return Note(kParam, inner_.DownloadParamFile()); }
  int BurnStart() override { return Note(kStart, inner_.BurnStart()); }
  bool BackupFirst() const override { return inner_.BackupFirst(); }
  // The read start of a burn that keeps a backup first: the burn's start as far as the end
  // state is concerned.
  int BackupStart() override { return Note(kStart, inner_.BackupStart()); }
  int BackupBeforeBurn() override { return Note(kBackup, inner_.BackupBeforeBurn()); }
  int CommitBurn() override { return Note(kCommit, inner_.CommitBurn()); }
  int ReadStart() override { return Note(kStart, inner_.ReadStart()); }
  int ReadVerify() override { return Note(kVerify, inner_.ReadVerify()); }
  int GetResourceFiles() override { return Note(kReadOut, inner_.GetResourceFiles()); }
  int GetFwVersion(std::array<uint8_t, 8>& out) override { return inner_.GetFwVersion(out); }
  void PowerDown() override { inner_.PowerDown(); }

 private:
  enum Step { kParam, kStart, kBackup, kCommit, kVerify, kReadOut, kSteps };
  int Note(Step step, int result);

  IspSteps& inner_;
  mutable std::mutex mutex_;
  bool active_ = false;
  ostrel::WorkItem work_item_ = ostrel::WorkItem::kParamOnly;
  std::array<bool, kSteps> ran_{};
  // The first step that failed, and its result.
  int failed_step_ = -1;
  int failed_result_ = 0;
};

}  // namespace ostrel
