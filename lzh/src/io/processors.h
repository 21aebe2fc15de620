// How many processors this process may run on: its affinity mask, which
// taskset and cgroups narrow, rather than the machine's count, so that work
// split across threads does not outnumber the processors it really has.
#pragma once

#include <sched.h>

#include <thread>

namespace lzh {

inline unsigned processorsAllowed() {
#ifdef __linux__
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return 1;
#else
  unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
#endif
}

}  // namespace lzh
