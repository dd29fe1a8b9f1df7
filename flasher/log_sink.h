// Where the file formats and the ISP protocol tell what they did: log lines and nothing else.
// They return results with their reasons; the window and ostrel-cli decide what to show.
#pragma once

#include <string>

namespace ostrel {

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void AddLog(const std::string& line) = 0;
};

}  // namespace ostrel
