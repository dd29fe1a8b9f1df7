// A writer killed at a chosen step, for tests that a kill leaves the old file or the new one.
#pragma once

#include <functional>

namespace testing_support {

#ifndef _WIN32  // fork and kill are POSIX
// Runs `writer` in a child process; it calls the `report` it is given at each step where it
// may be stopped, and writes on forever. The child is killed at its report number `point`
// (from 0): while it waits there, or, with `wait_there` false, just after it is let run on.
// False when the child ended by itself (a failed write, or fewer reports than `point`).
bool KillWriterAtStep(int point, bool wait_there,
                      const std::function<void(const std::function<void()>& report)>& writer);
#endif

}  // namespace testing_support
