// Runs a built program for the command-line tests: arguments passed as they are (no shell),
// standard output and error captured, the exit code returned.
#pragma once

#include <string>
#include <vector>

namespace cli_test {

struct Ran {
  int code = -1;  // exit code; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` in the folder `dir`.
Ran RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir);

}  // namespace cli_test
