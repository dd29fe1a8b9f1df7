// The work item that IspStart runs. Its numbers are the flasher's own from the start and are
// written where a work item is recorded (the header of a trace), so they never change.
#pragma once

#include <cstdint>

namespace ostrel {

enum class WorkItem : int32_t {
  kParamOnly = 0,      // the parameter file alone
  kBurn = 1,           // parameter file, core and firmware, then the commit
  kBurnAndVerify = 2,  // a burn, then the firmware read back and compared
  kRead = 3,           // the camera's resources read out into a folder
};

// One of the four: a number from elsewhere (a corrupt setting) may be none of them.
constexpr bool IsWorkItem(WorkItem item) {
  return item >= WorkItem::kParamOnly && item <= WorkItem::kRead;
}

// The number a record of the run writes.
constexpr int WorkItemNumber(WorkItem item) { return static_cast<int>(item); }

// The burn that "ISP", the F5 key and `ostrel-cli burn` start: the parameter file alone, else a
// burn with or without its verification.
constexpr WorkItem BurnWorkItem(bool param_only, bool verify) {
  return param_only ? WorkItem::kParamOnly : verify ? WorkItem::kBurnAndVerify : WorkItem::kBurn;
}

}  // namespace ostrel
