// The real way to end the process at once.
#pragma once

#include <functional>

#include "platform/process_exit.h"

class RealProcessExit : public ProcessExit {
 public:
  // Runs before the end, for housekeeping that is no window's business
  // (the single-instance socket).
  void SetBeforeEnd(std::function<void()> beforeEnd) { beforeEnd_ = std::move(beforeEnd); }
  // Flushes the standard streams and ends with status 0. No destructor, no
  // atexit handler and no window's close handler runs.
  [[noreturn]] void EndNow() override;

 private:
  std::function<void()> beforeEnd_;
};
