// The percent line of t, x and e on a terminal: how much of the archive
// the command has read, redrawn a few times a second from the library's
// work meter by a thread of its own, so that one large entry shows it too.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console_output.h"
#include "lzh/work_meter.h"

namespace tools {

// Whether a command line (the lzh grammar) gets a percent line: t, x and
// e, not with -q.
bool wantsPercentLine(const std::vector<std::string>& args);

class PercentLine {
 public:
  // Shows nothing unless show is set and out is on a terminal.
  PercentLine(ConsoleOutput& out, bool show);
  ~PercentLine();
  PercentLine(const PercentLine&) = delete;
  PercentLine& operator=(const PercentLine&) = delete;

 private:
  void draw();

  ConsoleOutput& out_;
  lzh::WorkMeter meter_;
  std::optional<lzh::WorkMeterScope> scope_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tools
