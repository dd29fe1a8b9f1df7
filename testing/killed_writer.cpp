/*
 * Runs a writer in a forked child that, at each report, writes a byte to one pipe and blocks
 * reading a byte from another. The parent reads reports and answers them up to the chosen one,
 * then kills the child with SIGKILL and reaps it.
 */
#include "testing/killed_writer.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

bool KillWriterAtStep(int point, bool wait_there,
                      const std::function<void(const std::function<void()>& report)>& writer) {
  int reports[2];
  int go[2];
  if (::pipe(reports) != 0) return false;
  if (::pipe(go) != 0) {
    ::close(reports[0]);
    ::close(reports[1]);
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(reports[0]);
    ::close(go[1]);
    writer([&] {
      char c = 0;
      if (::write(reports[1], "r", 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(4);
    });
    ::_exit(3);
  }
  ::close(reports[1]);
  ::close(go[0]);
  if (child > 0) {
    // Let the child pass `point` reports; at the next one it waits, or is let run on.
    char c = 0;
    // With point 2, reports 0 and 1 are answered; report 2 is answered only when wait_there is
    // false, and the kill follows either way.
    for (int seen = 0; seen <= point && ::read(reports[0], &c, 1) == 1; ++seen) {
      if (seen < point || !wait_there) {
        if (::write(go[1], "g", 1) != 1) break;
      }
    }
    ::kill(child, SIGKILL);
  }
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  ::close(reports[0]);
  ::close(go[1]);
  return waited && WIFSIGNALED(status);
}

}  // namespace testing_support
#endif
