#include "format/dos_time.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace lzh {
namespace {

int64_t dosTimeByMktime(uint32_t dos) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_mon = static_cast<int>(((dos >> 21) & 0x0F)) - 1;
  tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// mktime reads the zone again on every call when TZ is unset (it stats
// /etc/localtime each time), which costs as much as the rest of walking a
// level-0/1 header. The same stamp in the same zone gives the same time, so
// each thread keeps its last results by stamp; entries of one archive often
// share their stamps. The results are forgotten when TZ changes, and a
// second after they were first kept, so that a zone changed on disk is
// taken up as mktime takes it up, within that second.
class StampCache {
 public:
  int64_t timeOf(uint32_t dos) {
    if (!current()) forget();
    Slot& s = slots_[slotOf(dos)];
    if (s.dos != dos) s = Slot{dos, dosTimeByMktime(dos)};
    return s.unix;
  }

 private:
  static constexpr size_t kSlots = 256;
  static constexpr int64_t kKeepNs = 1000000000;
  struct Slot {
    uint32_t dos = 0;  // 0: empty (a stamp of 0 is never looked up)
    int64_t unix = 0;
  };
  static size_t slotOf(uint32_t dos) { return (dos * 2654435761u) >> 24; }

  static int64_t nowNs() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }

  // Whether the kept results are of the zone mktime would use now.
  bool current() {
    if (!filled_) return false;
    const char* tz = std::getenv("TZ");
    if ((tz != nullptr) != tzSet_ || (tz && tz_ != tz)) return false;
    return nowNs() - filledAtNs_ < kKeepNs;
  }

  void forget() {
    for (Slot& s : slots_) s = Slot{};
    const char* tz = std::getenv("TZ");
    tzSet_ = tz != nullptr;
    tz_ = tz ? tz : "";
    filledAtNs_ = nowNs();
    filled_ = true;
  }

  Slot slots_[kSlots];
  bool filled_ = false;
  bool tzSet_ = false;
  std::string tz_;
  int64_t filledAtNs_ = 0;
};

thread_local StampCache stampCache;

}  // namespace

int64_t dosTimeToUnix(uint32_t dos) { return dos == 0 ? 0 : stampCache.timeOf(dos); }

uint32_t unixToDosTime(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return 0;
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  if (year > 2107) return 0xFF9FBF7Du;              // 2107-12-31 23:59:58
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

void filetimeToUnix(uint64_t ft, int64_t* seconds, uint32_t* nanos) {
  constexpr int64_t kEpochDiff = 116444736000000000LL;  // 1601 to 1970 in 100 ns
  constexpr uint64_t kMax = 0x7FFFFFFFFFFFFFFFULL;
  int64_t v = static_cast<int64_t>(ft > kMax ? kMax : ft) - kEpochDiff;
  // Floor division keeps times before 1970 correct.
  int64_t s = v / 10000000;
  int64_t r = v % 10000000;
  if (r < 0) {
    r += 10000000;
    s -= 1;
  }
  *seconds = s;
  *nanos = static_cast<uint32_t>(r * 100);
}

}  // namespace lzh
