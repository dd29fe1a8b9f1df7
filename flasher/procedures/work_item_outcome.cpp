/*
 * Turns the step results of a work item into one end line for the operator. Begin() resets the
 * record. Seen(), the hook this class overrides, notes each step that ran and the first nonzero
 * result, then passes the result on unchanged. End() turns the first failure into a FAILED line;
 * if nothing failed, it turns which steps ran into a Done or STOPPED line. One mutex guards the
 * whole record.
 */
#include "flasher/procedures/work_item_outcome.h"

#include "flasher/dialog_services.h"

namespace ostrel {

const char* StageName(WorkStage stage) {
  switch (stage) {
    case WorkStage::kBackup:
      return "Backup";
    case WorkStage::kDownload:
      return "Download";
    case WorkStage::kBurn:
      return "Burn";
    case WorkStage::kReadBack:
      return "Read-back";
    case WorkStage::kCompare:
      return "Compare";
  }
  // A value outside the listed cases gives an empty name.
  return "";
}

void OutcomeRecorder::Begin(ostrel::WorkItem work_item) {
  std::lock_guard lock(mutex_);
  active_ = true;
  work_item_ = work_item;
  // Every step flag is cleared, so a step from the previous work item cannot make this one look
  // finished.
  ran_ = {};
  failed_step_ = -1;
  failed_result_ = 0;
}

bool OutcomeRecorder::active() const {
  std::lock_guard lock(mutex_);
  return active_;
}

int OutcomeRecorder::Seen(Step step, int result) {
  std::lock_guard lock(mutex_);
  ran_[step] = true;
  // Only the first failure is kept: a failure at kCommit followed by one at kVerify reports the
  // commit.
  if (result != 0 && failed_step_ < 0) {
    failed_step_ = step;
    failed_result_ = result;
  }
  // The result goes back unchanged, so recording never alters what the caller sees.
  return result;
}

WorkItemEnd OutcomeRecorder::End() {
  std::lock_guard lock(mutex_);
  active_ = false;
  const std::string see = " See the log for why.";
  const std::string restore = " Burn again, or put the camera's backup back with \"Restore…\".";
  // For example, a failed_result_ of -3 gives " (result -3)"; with no failure the suffix stays
  // empty.
  const std::string code =
      failed_step_ >= 0 ? " (result " + std::to_string(failed_result_) + ")" : std::string();
  // Both -1 (nothing failed) and a failed step without its own message fall through to the checks
  // below.
  switch (failed_step_) {
    case kCommit:
      return {false, "FAILED: the burn did not finish" + code +
                         "; the camera may hold part of the new firmware." + restore};
    case kVerify:
      return {false, "FAILED: the verify did not prove the burn" + code +
                         "; the camera may not hold the file." + restore};
    case kParam:
      return {false, "FAILED: the parameter file was not downloaded" + code + "." + see};
    case kReadOut:
      return {false, "FAILED: the read-out did not complete" + code + "." + see};
    case kStart:
    case kBackup:
      return {false, "FAILED: nothing was burnt" + code + "." + see + " Then start again."};
    default:
      break;
  }
  // No step failed: the work item is done only when its last step ran.
  switch (work_item_) {
    case WorkItem::kParamOnly:
      return {true, "Done: parameter file downloaded."};
    case WorkItem::kBurn:
      // A burn counts as done only if its last step ran; otherwise control drops to the checks
      // after this switch.
      if (ran_[kCommit]) return {true, "Done: firmware burnt."};
      break;
    case WorkItem::kBurnAndVerify:
      if (ran_[kVerify]) return {true, "Done: firmware burnt and verified."};
      break;
    case WorkItem::kRead:
      if (ran_[kReadOut]) return {true, "Done: the camera's resources were read out."};
      return {false, "STOPPED: nothing was read out." + see};
    default:
      return {false, "STOPPED: the work item did not run." + see};
  }
  // Reached only for burn items whose last step did not run, so a commit that ran here means a
  // kBurnAndVerify whose verify never ran.
  if (ran_[kCommit]) {
    return {false, "STOPPED before the verify: the firmware was burnt but not checked." + see};
  }
  return {false, "STOPPED: nothing was burnt (the camera did not come back, or Esc)." + see};
}

}  // namespace ostrel
