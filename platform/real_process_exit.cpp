#include "platform/real_process_exit.h"

#include <unistd.h>

#include <cstdio>

void RealProcessExit::EndNow() {
  if (beforeEnd_) beforeEnd_();
  std::fflush(nullptr);
  ::_exit(0);
}
