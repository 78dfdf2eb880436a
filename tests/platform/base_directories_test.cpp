/*
 * Checks which base directory variables withoutRelativeBaseDirectories keeps, and that it leaves
 * other variables alone.
 */
#include "platform/base_directories.h"

#include <gtest/gtest.h>

namespace vessaro::platform {
namespace {

TEST(BaseDirectories, RelativeValuesAndListEntriesAreDroppedAndTheRestKept) {
  const Environment given = {
      {"XDG_DATA_HOME", "data"},
      {"XDG_CONFIG_HOME", "/home/ana/.config"},
      {"XDG_STATE_HOME", "./state"},
      {"XDG_CACHE_HOME", ""},
      {"XDG_RUNTIME_DIR", "run/user/1000"},
      {"XDG_DATA_DIRS", "share:/usr/local/share::/usr/share:../x"},
      {"XDG_CONFIG_DIRS", "etc/xdg"},
      {"HOME", "/home/ana"},
      {"PWD", "relative is fine here"},
  };
  // Of the five XDG_DATA_DIRS entries, share, the empty one and ../x go, and the other two keep
  // their order. XDG_CONFIG_DIRS has nothing left, so the variable itself goes.
  const Environment expected = {
      {"XDG_CONFIG_HOME", "/home/ana/.config"},
      {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
      {"HOME", "/home/ana"},
      {"PWD", "relative is fine here"},
  };
  EXPECT_EQ(withoutRelativeBaseDirectories(given), expected);
}

}  // namespace
}  // namespace vessaro::platform
