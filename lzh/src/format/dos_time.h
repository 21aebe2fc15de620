// MS-DOS date/time stamps (local time, 2-second steps) and Windows FILETIME.
#pragma once

#include <cstdint>

namespace lzh {

// The 32-bit value of levels 0/1 (date in the high half) to Unix seconds,
// read in the local zone as the writer meant it. 0 means no time and gives 0.
int64_t dosTimeToUnix(uint32_t dos);
// Unix seconds to the 32-bit DOS value in the local zone, clamped to
// 1980..2107; odd seconds round down.
uint32_t unixToDosTime(int64_t t);

// FILETIME (100 ns since 1601 UTC) to Unix seconds and nanoseconds.
void filetimeToUnix(uint64_t ft, int64_t* seconds, uint32_t* nanos);

}  // namespace lzh
