// MS-DOS stamps are local time: every one must give what mktime gives in
// the zone in force, also around the changes of the clock (times that occur
// twice, times that never occur, a day left out), when the zone changes in
// between, and for field values out of range.
#include "format/dos_time.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Sets TZ for the test and puts the old value back after it.
class ZoneGuard {
 public:
  ZoneGuard() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
  }
  ~ZoneGuard() {
    if (had_)
      ::setenv("TZ", saved_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  static void use(const std::string& zone) {
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

uint32_t dosOf(int year, int mon, int day, int hour, int min, int sec) {
  return static_cast<uint32_t>(((year - 1980) << 25) | (mon << 21) | (day << 16) | (hour << 11) | (min << 5) |
                               (sec / 2));
}

int64_t byMktime(uint32_t dos) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>((dos & 0x1F) * 2);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

// The wall-clock times from 90 minutes before each change of the zone's
// UTC offset in `year` to 90 minutes after, in 2-second steps, counted on
// the wall clock: so the times a change skips and those it repeats are
// among them.
std::vector<uint32_t> stampsAroundChanges(int year) {
  std::tm start{};
  start.tm_year = year - 1900;
  start.tm_mday = 1;
  start.tm_isdst = -1;
  std::time_t t = std::mktime(&start);
  std::vector<uint32_t> out;
  std::tm before{}, after{};
  localtime_r(&t, &before);
  for (std::time_t end = t + 366 * 86400; t < end; t += 1800) {
    std::time_t next = t + 1800;
    localtime_r(&next, &after);
    if (after.tm_gmtoff != before.tm_gmtoff && after.tm_year == year - 1900) {
      // The wall time half an hour before the change, read as UTC, so that
      // the steps below are steps of the wall clock.
      std::tm wall = before;
      std::time_t w = timegm(&wall) - 3600;
      for (int k = 0; k < 3 * 3600 / 2; ++k, w += 2) {
        std::tm f{};
        gmtime_r(&w, &f);
        out.push_back(dosOf(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec));
      }
    }
    before = after;
  }
  return out;
}

bool haveZone(const std::string& zone) {
  struct stat st;
  // A rule written out in TZ itself ("JST-9", "AAA-1BBB,J60/0,J60/2")
  // needs no zone file.
  const bool rule = zone.find('/') == std::string::npos || zone.find(',') != std::string::npos;
  return rule || ::stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0;
}

TEST(DosTime, EveryStampGivesWhatMktimeGivesAroundTheChangesOfTheClock) {
  ZoneGuard guard;
  struct Case {
    const char* zone;
    std::vector<int> years;
    size_t changesAtLeast;  // changes of the offset met in those years
  };
  const Case cases[] = {
      {"Europe/Berlin", {1981, 1996, 2021, 2099}, 8},
      {"America/New_York", {1987, 2007, 2021}, 6},
      {"Australia/Lord_Howe", {2021}, 2},  // half-hour changes
      {"Pacific/Apia", {2011}, 2},         // a day left out
      {"AAA-1BBB,J60/0,J60/2", {2021}, 2},  // a summer time of two hours
      {"Asia/Tokyo", {2021}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    if (!haveZone(c.zone)) GTEST_SKIP() << "no zone data for " << c.zone;
    ZoneGuard::use(c.zone);
    size_t stamps = 0;
    for (int year : c.years) {
      const std::vector<uint32_t> around = stampsAroundChanges(year);
      stamps += around.size();
      for (uint32_t dos : around) {
        // Asked twice: once to work it out, once more to find it kept.
        const int64_t first = lzh::dosTimeToUnix(dos);
        const int64_t again = lzh::dosTimeToUnix(dos);
        const int64_t want = byMktime(dos);
        ASSERT_EQ(first, want) << std::hex << dos;
        ASSERT_EQ(again, want) << std::hex << dos;
      }
      // Once more backwards: now most are found among the others kept, of
      // the same minute and hour too.
      for (auto it = around.rbegin(); it != around.rend(); ++it)
        ASSERT_EQ(lzh::dosTimeToUnix(*it), byMktime(*it)) << std::hex << *it;
    }
    EXPECT_GE(stamps, c.changesAtLeast * 3 * 3600 / 2);
  }
}

TEST(DosTime, AStampKeptInOneZoneIsWorkedOutAgainInTheNext) {
  ZoneGuard guard;
  const uint32_t stamps[] = {
      dosOf(2021, 7, 1, 12, 0, 0),  dosOf(2021, 1, 15, 8, 30, 14), dosOf(1980, 1, 1, 0, 0, 0),
      dosOf(2107, 12, 31, 23, 59, 58),
      // Fields out of range, which mktime carries over.
      dosOf(2021, 0, 1, 0, 0, 0), dosOf(2021, 13, 1, 0, 0, 0), dosOf(2021, 15, 31, 31, 63, 62),
      dosOf(2021, 2, 31, 24, 60, 60), dosOf(2021, 3, 0, 2, 30, 0),
  };
  for (const char* zone : {"Europe/Berlin", "UTC0", "America/New_York", "JST-9", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    if (!haveZone(zone)) GTEST_SKIP() << "no zone data for " << zone;
    ZoneGuard::use(zone);
    for (uint32_t dos : stamps) {
      EXPECT_EQ(lzh::dosTimeToUnix(dos), byMktime(dos)) << std::hex << dos;
      EXPECT_EQ(lzh::dosTimeToUnix(dos), byMktime(dos)) << std::hex << dos;
    }
  }
  EXPECT_EQ(lzh::dosTimeToUnix(0), 0);
}

}  // namespace
