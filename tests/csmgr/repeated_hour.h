// A time zone whose daylight saving ended minutes ago, so that a test's "now" lies in the
// hour that the wall clock reads twice, and the distance of a stored time from the real now.
#ifndef TW_TESTS_CSMGR_REPEATED_HOUR_H_
#define TW_TESTS_CSMGR_REPEATED_HOUR_H_

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "env.h"
#include "plexapi.h"

namespace csmgrtest {

// A POSIX TZ rule one hour ahead of UTC in daylight saving, which ended `ago` seconds before
// now: the wall clock now reads a time it already read an hour ago. Empty when the rule
// cannot be written (the change would fall on 1 January).
inline std::string ZoneWhoseDaylightSavingEndedAgo(int64_t ago) {
  const time_t change = static_cast<time_t>(tw::Env::Default()->NowMicros() / 1000000 - ago);
  const time_t wall = change + 3600;  // the change as the daylight clock read it
  struct tm tm {};
  gmtime_r(&wall, &tm);
  if (tm.tm_yday == 0) return "";
  char rule[96];
  std::snprintf(rule, sizeof rule, "XST0XDT-1,0/0,%d/%02d:%02d:%02d", tm.tm_yday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return rule;
}

// Seconds from the real instant now to t.
inline int64_t SecondsFromNow(const GVTIMEDATE& t) {
  const int64_t now = tw::Env::Default()->NowMicros() / 10000;  // hundredths
  GVTIMEDATE utc{};
  utc.ticks = static_cast<uint32_t>(now % 8640000);
  utc.date = static_cast<uint32_t>(now / 8640000 + 2440588);  // zone 0, no daylight saving
  int32_t diff = 0;
  EXPECT_EQ(GVDatetimeDiff(&t, &utc, &diff), 0u);
  return diff;
}

inline bool Daylight(const GVTIMEDATE& t) {
  return (t.date >> 31) != 0;
}

}  // namespace csmgrtest

#endif  // TW_TESTS_CSMGR_REPEATED_HOUR_H_
