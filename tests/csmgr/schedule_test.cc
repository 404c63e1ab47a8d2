// The control store's schedule rules with a fixed "now" and time zone: repeats across
// daylight-saving changes, times of day over midnight, the month grid, stop times, failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "event.h"

namespace tw::csmgr {
namespace {

// ScopedTz sets TZ for one scope and puts back what was there before, so each case runs in a known
// zone and no test leaks its zone into the next.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    // The old value is copied into old_ before setenv, because the pointer getenv returns may not
    // survive a later setenv.
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library read TZ again; without it, local-time conversions could keep using
    // the previous zone.
    tzset();
  }
  // The destructor restores an unset TZ as unset rather than as a value, then calls tzset again so
  // later conversions see the restored zone.
  ~ScopedTz() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // had_ tells a TZ that was unset apart from one that was set, so the destructor chooses between
  // setenv and unsetenv.
  bool had_ = false;
  std::string old_;
};

// dst defaults to -1, which leaves daylight saving for the zone to decide; the cases pass 0 or 1
// to pick one pass of London's repeated hour on 2024-10-27.
LocalTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int dst = -1) {
  LocalTime t;
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s, t.dst = dst;
  return t;
}
// Hundredths of a second since midnight, e.g. Tk(8, 0) = (8*60+0)*60*100 = 2,880,000.
int32_t Tk(int h, int mi, int s = 0) {
  return ((h * 60 + mi) * 60 + s) * 100;
}

const Zone& Z();

// Renders a result as comparable text: "none" when empty, otherwise the date and time with " dst"
// only when dst is 1. For example, 2024-05-11 08:00 in London prints "2024-05-11 08:00:00 dst".
std::string Show(std::optional<LocalTime> t) {
  if (!t) return "none";
  // t is a by-value copy, so an undecided dst can be settled here by asking the zone without
  // touching the caller's value.
  if (t->dst < 0) t->dst = Zone::System().IsDst(*t) ? 1 : 0;
  char b[64];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d%s", t->year, t->month, t->day, t->hour,
           t->minute, t->second, t->dst == 1 ? " dst" : "");
  return b;
}

const Zone& Z() {
  return Zone::System();
}

// interval counts units of scope; want is the expected Show text of AddRepeat's result.
struct RepeatCase {
  const char* name;
  const char* tz;
  LocalTime from;
  int64_t interval;
  int32_t scope;
  const char* want;
};

// Going by the expected values, days, weeks and months land at 00:00, and a 31st clamps to the
// month's last day (31 Jan + 1 month = 29 Feb 2024). Minutes keep the time of day and count
// elapsed time: London 00:30 GMT + 60 min is the instant 01:30 GMT, which reads 02:30 BST. A scope
// of 7 leaves the time unchanged.
TEST(ScheduleRepeat, Table) {
  const RepeatCase cases[] = {
      {"daily", "UTC", At(2024, 5, 10, 8, 0), 1, kRepeatDays, "2024-05-11 00:00:00"},
      {"weekly", "UTC", At(2024, 5, 10, 8, 0), 2, kRepeatWeeks, "2024-05-24 00:00:00"},
      {"monthly 31st into short month", "UTC", At(2024, 1, 31, 9, 0), 1, kRepeatMonths,
       "2024-02-29 00:00:00"},
      {"monthly over year end", "UTC", At(2024, 11, 30), 3, kRepeatMonths, "2025-02-28 00:00:00"},
      {"no repeat scope", "UTC", At(2024, 5, 10, 8, 0), 5, 7, "2024-05-10 08:00:00"},
      // Hourly (60 minutes) is elapsed time across both changes.
      {"hourly London spring", "Europe/London", At(2024, 3, 31, 0, 30), 60, kRepeatMinutes,
       "2024-03-31 02:30:00 dst"},
      {"hourly London autumn", "Europe/London", At(2024, 10, 27, 0, 30, 0, 1), 60, kRepeatMinutes,
       "2024-10-27 01:30:00 dst"},
      // Leaving daylight saving adds one hour more; entering it takes none.
      {"hourly London autumn repeated hour", "Europe/London", At(2024, 10, 27, 1, 30, 0, 1), 60,
       kRepeatMinutes, "2024-10-27 02:30:00"},
      {"hourly New York spring", "America/New_York", At(2024, 3, 10, 1, 30), 60, kRepeatMinutes,
       "2024-03-10 03:30:00 dst"},
      {"hourly New York autumn", "America/New_York", At(2024, 11, 3, 1, 30, 0, 0), 60,
       kRepeatMinutes, "2024-11-03 02:30:00"},
      {"15 minutes across London autumn", "Europe/London", At(2024, 10, 27, 1, 50, 0, 1), 15,
       kRepeatMinutes, "2024-10-27 02:05:00"},
      {"15 minutes within the repeated hour's second pass", "Europe/London",
       At(2024, 10, 27, 1, 5, 0, 0), 15, kRepeatMinutes, "2024-10-27 01:20:00"},
      // Whole, not cut to 2^31 minutes; beyond the year 32767 there is no next run.
      {"3,000,000,000 minutes", "UTC", At(2026, 12, 13, 12, 0), 3000000000, kRepeatMinutes,
       "7730-12-03 20:00:00"},
      {"10^12 minutes", "UTC", At(2026, 12, 13, 12, 0), 1000000000000, kRepeatMinutes, "none"},
      {"3,000,000,000 days", "UTC", At(2026, 12, 13, 12, 0), 3000000000, kRepeatDays, "none"},
      {"3,000,000,000 weeks", "UTC", At(2026, 12, 13, 12, 0), 3000000000, kRepeatWeeks, "none"},
      {"3,000,000,000 months", "UTC", At(2026, 12, 13, 12, 0), 3000000000, kRepeatMonths, "none"},
      {"months to December 32767", "UTC", At(2026, 12, 13, 12, 0), (32767 - 2026) * 12,
       kRepeatMonths, "32767-12-13 00:00:00"},
      // Days keep the calendar across a change: no extra hour, no lost day.
      {"daily late evening across autumn", "Europe/London", At(2024, 10, 26, 23, 30), 1,
       kRepeatDays, "2024-10-27 00:00:00 dst"},
      {"daily across New York spring", "America/New_York", At(2024, 3, 9, 23, 0), 1, kRepeatDays,
       "2024-03-10 00:00:00"},
  };
  for (const auto& c : cases) {
    // The zone is set inside the loop, so both AddRepeat and Show's dst lookup see this case's
    // zone; it is restored when the iteration ends.
    ScopedTz tz(c.tz);
    EXPECT_EQ(Show(AddRepeat(c.from, c.interval, c.scope, Z())), c.want) << c.name;
  }
}

// Windows is filled by position. Going by the cases, its members are single times, time ranges as
// start and end pairs, weekdays (Sunday 1, Monday 2, Saturday 7), days of the month (negative
// counts from the end) and weeks of the month.
struct WindowCase {
  const char* name;
  Windows w;
  LocalTime t;
  const char* want;
};

// ApplyWindows gives the first time at or after t that every filter allows, or none. A day filter
// moves to the next allowed day at 00:00 or at its first single time. A range whose end comes
// before its start spans midnight: 22:00–02:00 holds at 01:00 and 23:00, and from 12:00 the next
// run is 22:00. Weeks of the month are blocks of seven days, counted from day 1 or back from the
// last day. April has 30 days, so week -1 is 24–30.
TEST(ScheduleWindows, Table) {
  ScopedTz tz("UTC");
  const WindowCase cases[] = {
      {"no windows", {}, At(2024, 5, 10, 8, 0, 5), "2024-05-10 08:00:05"},
      {"single time later today", {{Tk(8, 0)}}, At(2024, 5, 10, 7, 0), "2024-05-10 08:00:00"},
      {"single time passed", {{Tk(8, 0)}}, At(2024, 5, 10, 8, 0, 5), "2024-05-11 08:00:00"},
      {"single time exact", {{Tk(8, 0)}}, At(2024, 5, 10, 8, 0), "2024-05-10 08:00:00"},
      {"nearest of two", {{Tk(18, 0), Tk(9, 0)}}, At(2024, 5, 10, 8, 0), "2024-05-10 09:00:00"},
      {"inside range",
       {{}, {{Tk(9, 0), Tk(17, 0)}}},
       At(2024, 5, 10, 12, 0),
       "2024-05-10 12:00:00"},
      {"range end included",
       {{}, {{Tk(9, 0), Tk(17, 0)}}},
       At(2024, 5, 10, 17, 0),
       "2024-05-10 17:00:00"},
      {"after range",
       {{}, {{Tk(9, 0), Tk(17, 0)}}},
       At(2024, 5, 10, 17, 0, 1),
       "2024-05-11 09:00:00"},
      {"over midnight, late",
       {{}, {{Tk(22, 0), Tk(2, 0)}}},
       At(2024, 5, 10, 23, 0),
       "2024-05-10 23:00:00"},
      {"over midnight, early",
       {{}, {{Tk(22, 0), Tk(2, 0)}}},
       At(2024, 5, 10, 1, 0),
       "2024-05-10 01:00:00"},
      {"over midnight, outside",
       {{}, {{Tk(22, 0), Tk(2, 0)}}},
       At(2024, 5, 10, 12, 0),
       "2024-05-10 22:00:00"},
      {"all weekdays is no filter",
       {{}, {}, {1, 2, 3, 4, 5, 6, 7}},
       At(2024, 5, 10, 8, 0),
       "2024-05-10 08:00:00"},
      // 2024-05-10 is a Friday; Monday = 2.
      {"monday only, time reset",
       {{Tk(6, 0)}, {}, {2}},
       At(2024, 5, 10, 8, 0),
       "2024-05-13 06:00:00"},
      {"day -1 leap February", {{}, {}, {}, {-1}}, At(2024, 2, 3, 10, 0), "2024-02-29 00:00:00"},
      {"31 in April", {{}, {}, {}, {31}}, At(2023, 4, 3), "2023-04-30 00:00:00"},
      {"day 15 passed: next month", {{}, {}, {}, {15}}, At(2024, 5, 20), "2024-06-15 00:00:00"},
      {"week 5 is 29th-31st", {{}, {}, {}, {}, {5}}, At(2024, 5, 3), "2024-05-29 00:00:00"},
      {"week -1 ends on last day", {{}, {}, {}, {}, {-1}}, At(2024, 4, 3), "2024-04-24 00:00:00"},
      {"week -1 and Saturday", {{}, {}, {7}, {}, {-1}}, At(2024, 4, 1), "2024-04-27 00:00:00"},
      {"week 9 counts as 5", {{}, {}, {}, {}, {9}}, At(2024, 5, 3), "2024-05-29 00:00:00"},
      {"week -5 begins the month", {{}, {}, {}, {}, {-5}}, At(2024, 5, 10), "2024-06-01 00:00:00"},
      {"week -6 marks no day", {{}, {}, {}, {}, {-6, 2}}, At(2024, 5, 3), "2024-05-08 00:00:00"},
      {"weeks beyond -5 alone", {{}, {}, {}, {}, {-6, INT32_MIN}}, At(2024, 5, 3), "none"},
      {"first Monday", {{Tk(7, 0)}, {}, {2}, {}, {1}}, At(2024, 5, 10), "2024-06-03 07:00:00"},
      {"impossible grid", {{}, {}, {}, {31}, {1}}, At(2024, 5, 10), "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Show(ApplyWindows(c.w, c.t, Z())), c.want) << c.name;
}

// September 1752 has 19 days and starts on a Tuesday (FirstWeekday counts Sunday as 0). Tuesday
// plus 19 days is a Sunday, which is why October 1752 gives 0.
TEST(ScheduleCalendar, MonthGridEdges) {
  EXPECT_EQ(MonthDays(2024, 2), 29);
  EXPECT_EQ(MonthDays(1900, 2), 28);
  EXPECT_EQ(MonthDays(1700, 2), 29);  // Julian rule before the change
  EXPECT_EQ(MonthDays(1752, 9), 19);
  EXPECT_EQ(FirstWeekday(2024, 5), 3);  // Wednesday
  EXPECT_EQ(FirstWeekday(1752, 9), 2);  // Tuesday, Julian
  EXPECT_EQ(FirstWeekday(1752, 10), 0);
  // Day 3 of September 1752 never existed: the 14th follows the 2nd.
  ScopedTz tz("UTC");
  // Weekday 5 is Thursday. The 2nd is a Wednesday, and the next day in the grid is the 14th.
  EXPECT_EQ(Show(ApplyWindows({{}, {}, {5}}, At(1752, 9, 1), Z())), "1752-09-14 00:00:00");
}

// The expected outcome of one ComputeSchedule call: next run text, whether to disable the
// activity, whether to clear run-asap, and the status.
struct ComputeCase {
  const char* name;
  ScheduleItems items;
  ScheduleMode mode;
  LocalTime now;
  const char* want_sched;
  bool disable, clear_asap;
  uint32_t status;
};

// windows is taken by value and moved in, so a braced list from the caller costs no extra copy.
ScheduleItems Items(std::optional<LocalTime> sched, int64_t interval, int32_t scope,
                    Windows w = {}) {
  ScheduleItems it;
  it.sched_time = sched;
  it.repeat_interval = interval;
  it.repeat_scope = scope;
  it.windows = std::move(w);
  return it;
}

TEST(ScheduleCompute, Table) {
  // London is used so that a daily 08:00 keeps its wall-clock time from BST (dst) into GMT after
  // 27 October.
  ScopedTz tz("Europe/London");
  ScheduleItems asap = Items(At(2024, 5, 10, 8, 0), 1, kRepeatDays);
  asap.run_asap = true;
  ScheduleItems once = Items(At(2024, 5, 10, 8, 0), 1, kRepeatDays);
  once.one_time = true;
  ScheduleItems start = Items(std::nullopt, 1, kRepeatDays, {{Tk(8, 0)}});
  start.start_date = At(2024, 6, 1);
  ScheduleItems stop = Items(At(2024, 5, 10, 8, 0), 1, kRepeatDays, {{Tk(8, 0)}});
  // Advancing 2024-05-10 08:00 by a day passes this stop time, so the case still reports
  // 2024-05-11 08:00 but also sets disable.
  stop.stop_date = At(2024, 5, 10, 23, 0);
  ScheduleItems no_repeat = Items(At(2024, 5, 10, 8, 0), 1, kRepeatDays);
  // An empty repeat scope, like an empty SchedTime, yields status 798 and no next run.
  no_repeat.repeat_scope.reset();
  const ComputeCase cases[] = {
      {"daily 08:00 taken at 08:00:05", Items(At(2024, 5, 10, 8, 0), 1, kRepeatDays, {{Tk(8, 0)}}),
       ScheduleMode::kAdvance, At(2024, 5, 10, 8, 0, 5), "2024-05-11 08:00:00 dst", false, false,
       0},
      {"daily across autumn change", Items(At(2024, 10, 26, 8, 0), 1, kRepeatDays, {{Tk(8, 0)}}),
       ScheduleMode::kAdvance, At(2024, 10, 26, 8, 0, 5), "2024-10-27 08:00:00", false, false, 0},
      {"run asap keeps schedule", asap, ScheduleMode::kAdvance, At(2024, 5, 10, 8, 0), "none",
       false, true, 0},
      {"one time disables", once, ScheduleMode::kAdvance, At(2024, 5, 10, 8, 0), "none", true,
       false, 0},
      {"from now before start date", start, ScheduleMode::kFromNow, At(2024, 5, 10, 9, 0),
       "2024-06-01 08:00:00 dst", false, false, 0},
      {"past stop date", stop, ScheduleMode::kAdvance, At(2024, 5, 10, 8, 0),
       "2024-05-11 08:00:00 dst", true, false, 0},
      {"missing repeat scope", no_repeat, ScheduleMode::kAdvance, At(2024, 5, 10, 8, 0), "none",
       false, false, 798},
      {"missing SchedTime", Items(std::nullopt, 1, kRepeatDays), ScheduleMode::kAdvance,
       At(2024, 5, 10), "none", false, false, 798},
      {"from now keeps a time scheduled ahead, however far",
       Items(At(9999, 12, 31, 23, 59, 59), 1, kRepeatMonths), ScheduleMode::kFromNow,
       At(2024, 5, 10), "9999-12-31 23:59:59", false, false, 0},
      {"next month beyond the last year a time holds disables",
       Items(At(32767, 12, 31, 8, 0), 1, kRepeatMonths), ScheduleMode::kAdvance,
       At(32767, 12, 31, 8, 0), "none", true, false, 0},
      {"a repeat beyond the last year a time holds disables",
       Items(At(2026, 12, 13, 8, 0), 1000000000000, kRepeatMinutes), ScheduleMode::kAdvance,
       At(2026, 12, 13, 8, 0), "none", true, false, 0},
      {"unsatisfiable days disable",
       Items(At(2024, 5, 10), 1, kRepeatDays, {{}, {}, {}, {31}, {1}}), ScheduleMode::kAdvance,
       At(2024, 5, 10), "none", true, false, 0},
  };
  for (const auto& c : cases) {
    // kFromNow computes from now; for instance, before start_date it gives the first window on
    // that date. kAdvance steps forward from the stored time.
    const ScheduleResult r = ComputeSchedule(c.items, c.mode, c.now, Z());
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(Show(r.sched_time), c.want_sched) << c.name;
    EXPECT_EQ(r.disable, c.disable) << c.name;
    EXPECT_EQ(r.clear_run_asap, c.clear_asap) << c.name;
  }
}

// A repeat that would not move the time on leaves no next run, whatever the time of day
// the scope would set: the activity is not to be due again at once.
TEST(ScheduleCompute, ARepeatThatDoesNotMoveOnLeavesNoNextRun) {
  // Intervals of zero or less, and scopes 0, 5 and -1, report no_next_run with no time and no
  // disable. Only the last two pairs move the time on.
  ScopedTz tz("UTC");
  const struct {
    int32_t interval, scope;
    bool none;
  } cases[] = {{0, kRepeatMinutes, true}, {-1, kRepeatDays, true},  {0, kRepeatMonths, true},
               {1, 0, true},              {1, 5, true},             {1, -1, true},
               {1, kRepeatMinutes, false}, {1, kRepeatMonths, false}};
  for (const auto& c : cases) {
    const ScheduleResult r =
        ComputeSchedule(Items(At(2024, 5, 10, 8, 0), c.interval, c.scope, {{Tk(8, 0)}}),
                        ScheduleMode::kAdvance, At(2024, 5, 10, 8, 0, 5), Z());
    EXPECT_EQ(r.no_next_run, c.none) << c.interval << " " << c.scope;
    EXPECT_EQ(r.sched_time.has_value(), !c.none) << c.interval << " " << c.scope;
    EXPECT_FALSE(r.disable);
  }
}

// A run inside a range stops at that range's end, which can fall on the next day (23:00 within
// 22:00–02:00 stops at 02:00 on the 11th). With a day filter, a run stops at the start of the
// first day the filter excludes. Empty windows give none.
TEST(ScheduleStopTime, RangeEndsAndDays) {
  ScopedTz tz("UTC");
  const Windows night{{}, {{Tk(22, 0), Tk(2, 0)}}};
  EXPECT_EQ(Show(ComputeStopTime(night, At(2024, 5, 10, 23, 0), Z())), "2024-05-11 02:00:00");
  EXPECT_EQ(Show(ComputeStopTime(night, At(2024, 5, 10, 1, 0), Z())), "2024-05-10 02:00:00");
  // Weekdays only (Mon-Fri): a Friday run stops at Saturday's start.
  const Windows weekdays{{}, {}, {2, 3, 4, 5, 6}};
  EXPECT_EQ(Show(ComputeStopTime(weekdays, At(2024, 5, 10, 9, 0), Z())), "2024-05-11 00:00:00");
  EXPECT_EQ(Show(ComputeStopTime({}, At(2024, 5, 10, 9, 0), Z())), "none");
  // Single times alone never stop the run at its own start.
  EXPECT_EQ(Show(ComputeStopTime({{Tk(9, 0)}}, At(2024, 5, 10, 9, 0), Z())), "none");
}

// WindowPermits(windows, time, poll seconds) tells whether a window fell within the polls just
// before the time. Empty windows always permit, and a grid that no day satisfies never does.
TEST(ScheduleWindowPermits, PollWindow) {
  ScopedTz tz("UTC");
  const Windows at8{{Tk(8, 0)}};
  // Poll 60 s: 08:00 lies in the four polls before 08:03, not before 08:05.
  EXPECT_TRUE(WindowPermits(at8, At(2024, 5, 10, 8, 3), 60, Z()));
  EXPECT_FALSE(WindowPermits(at8, At(2024, 5, 10, 8, 5), 60, Z()));
  EXPECT_TRUE(WindowPermits({}, At(2024, 5, 10, 8, 5), 60, Z()));
  EXPECT_FALSE(WindowPermits({{}, {}, {}, {31}, {1}}, At(2024, 5, 10), 60, Z()));
}

// Going by the cases, success resets the count to 0 and a failure adds one. Reaching max (2 + 1 =
// 3) gives -1, as does any negative max, and a count of -1 stays -1 after a failure. A max of 0
// sets no limit, so 5 becomes 6.
TEST(ScheduleFailures, MaxFailures) {
  struct {
    int32_t failures;
    bool ok;
    int32_t max, want;
  } cases[] = {{0, true, 3, 0},  {2, true, 3, 0},    {0, false, 3, 1}, {2, false, 3, -1},
               {5, false, 0, 6}, {-1, false, 3, -1}, {-1, true, 3, 0}, {0, false, -2, -1},
               {-1, false, -2, -1}, {3, true, -2, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(NextFailures(c.failures, c.ok, c.max), c.want)
        << c.failures << " " << c.ok << " " << c.max;
}

TEST(ScheduleTimedate, RoundTripKeepsZoneAndDaylight) {
  ScopedTz tz("Europe/London");
  // The two 01:30 times on 2024-10-27, with dst 0 and dst 1, are different instants, and the round
  // trip must keep them apart.
  for (const LocalTime& t : {At(2024, 7, 1, 12, 30, 15), At(2024, 1, 1, 0, 0, 1),
                             At(2024, 10, 27, 1, 30, 0, 0), At(2024, 10, 27, 1, 30, 0, 1)}) {
    const GVTIMEDATE v = ToTimedate(t, Z());
    const LocalTime back = FromTimedate(v, Z());
    // The expected value also goes through an instant, so both sides settle an undecided dst the
    // same way.
    EXPECT_EQ(Show(back), Show(Z().FromInstant(Z().ToInstant(t))));
  }
  const GVTIMEDATE summer = ToTimedate(At(2024, 7, 1, 12, 0), Z());
  // For 12:00 BST, the top bit of date is 1 and ticks is Tk(12, 0) = 12*3600*100 = 4,320,000.
  EXPECT_EQ(summer.date >> 31, 1u);
  EXPECT_EQ(summer.ticks, 4320000u);
}

}  // namespace
}  // namespace tw::csmgr
