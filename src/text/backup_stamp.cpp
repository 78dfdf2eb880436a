#include "text/backup_stamp.h"

#include <cstdio>

namespace vessaro::text {

std::string backupStamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor, not duration_cast: a cast rounds towards 1970, which moves a moment before
  // 1970 into the next second.
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d-%02d-%02dZ", int{date.year()},
                unsigned{date.month()}, unsigned{date.day()}, int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return stamp;
}

}  // namespace vessaro::text
