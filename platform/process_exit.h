// Ending the process at once, running no window's close handlers.
#pragma once

class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  // The real one never returns; a test fake records the call and throws.
  virtual void EndNow() = 0;
};
