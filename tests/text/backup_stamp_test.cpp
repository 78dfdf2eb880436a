/*
 * Checks backupStamp against a table of instants and the exact text expected for each, in UTC,
 * with whole seconds and dashes in the time. Each row becomes a test of its own, and at() turns
 * calendar fields into the instant that the row passes in.
 */
#include "text/backup_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace vessaro::text {
namespace {

using namespace std::chrono;

struct StampCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  system_clock::time_point when;
  std::string expected;
};

// The fields are simply added to midnight of the date, so they may run past their usual range: 24h
// on 28 February 2024 is midnight of the 29th.
system_clock::time_point at(year_month_day date, hours h, minutes m, seconds s,
                            nanoseconds fraction = nanoseconds{0}) {
  // The sum is in nanoseconds; the cast is needed where the system clock ticks more coarsely, as
  // no implicit conversion would lose precision.
  return time_point_cast<system_clock::duration>(sys_days{date} + h + m + s + fraction);
}

class BackupStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(BackupStamp, WritesUtcWholeSecondsWithDashes) {
  EXPECT_EQ(backupStamp(GetParam().when), GetParam().expected);
}

// The rows sit on calendar edges: 2000 has a leap day and 2100 has none, so second 60 of 23:59 on
// 28 February 2100 must come out as 1 March.
INSTANTIATE_TEST_SUITE_P(
    Stamps, BackupStamp,
    ::testing::Values(
        StampCase{"example", at(2024y / March / 5, 14h, 7min, 9s), "2024-03-05T14-07-09Z"},
        StampCase{"fraction_dropped", at(2024y / March / 5, 14h, 7min, 9s, 999'999'999ns),
                  "2024-03-05T14-07-09Z"},
        StampCase{"last_moment_of_1999", at(1999y / December / 31, 23h, 59min, 59s, 999ms),
                  "1999-12-31T23-59-59Z"},
        StampCase{"new_year_2000", at(1999y / December / 31, 23h, 59min, 60s),
                  "2000-01-01T00-00-00Z"},
        StampCase{"midnight", at(2023y / June / 30, 24h, 0min, 0s), "2023-07-01T00-00-00Z"},
        StampCase{"leap_day", at(2024y / February / 28, 24h, 0min, 0s), "2024-02-29T00-00-00Z"},
        StampCase{"leap_day_2000", at(2000y / February / 29, 12h, 0min, 0s),
                  "2000-02-29T12-00-00Z"},
        StampCase{"no_leap_day_2100", at(2100y / February / 28, 23h, 59min, 60s),
                  "2100-03-01T00-00-00Z"},
        StampCase{"year_2100", at(2100y / December / 31, 23h, 59min, 59s, 500ms),
                  "2100-12-31T23-59-59Z"},
        StampCase{"epoch", system_clock::time_point{}, "1970-01-01T00-00-00Z"},
        // Before 1970 the fraction still goes towards the past, not towards the epoch.
        StampCase{"half_a_second_before_epoch", system_clock::time_point{} - 500ms,
                  "1969-12-31T23-59-59Z"},
        StampCase{"before_1970", at(1960y / June / 15, 8h, 30min, 0s, 250ms),
                  "1960-06-15T08-30-00Z"},
        StampCase{"before_1970_at_midnight", at(1969y / December / 31, 0h, 0min, 0s, 1ns),
                  "1969-12-31T00-00-00Z"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessaro::text
