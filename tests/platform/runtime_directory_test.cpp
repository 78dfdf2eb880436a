#include "platform/posix/runtime_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;

fs::path ownFolder(const fs::path& root) {
  return root / ("vessaro-" + std::to_string(currentUserId()));
}

TEST(RuntimeDirectory, TheSessionsRuntimeFolderWhenItIsAbsolute) {
  testing::TempDir temp;
  const auto folder = userRuntimeDirectory("/run/user/1000", temp.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder.value(), "/run/user/1000");
  EXPECT_FALSE(fs::exists(ownFolder(temp.path())));
}

TEST(RuntimeDirectory, OtherwiseAPrivateFolderUnderTheTemporaryRoot) {
  for (const char* unusable : {"", "relative/runtime"}) {
    testing::TempDir temp;
    const auto folder = userRuntimeDirectory(unusable, temp.path());
    ASSERT_TRUE(folder.ok()) << folder.error().description;
    EXPECT_EQ(folder.value(), ownFolder(temp.path()));
    EXPECT_EQ(testing::permissionBits(folder.value()), 0700u);
    // A second start uses the same folder.
    const auto again = userRuntimeDirectory(unusable, temp.path());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), folder.value());
  }
}

TEST(RuntimeDirectory, RefusesAFolderOthersCouldEnterOrALinkInItsPlace) {
  testing::TempDir temp;
  const auto folder = ownFolder(temp.path());
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  auto answer = userRuntimeDirectory("", temp.path());
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().description.find(folder.string()), std::string::npos);
  EXPECT_EQ(testing::permissionBits(folder), 0755u) << "left as it was";

  fs::remove(folder);
  fs::create_directory(temp.path() / "elsewhere");
  ::chmod((temp.path() / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(temp.path() / "elsewhere", folder);
  EXPECT_FALSE(userRuntimeDirectory("", temp.path()).ok());

  fs::remove(folder);
  testing::writeFile(folder, "not a folder");
  EXPECT_FALSE(userRuntimeDirectory("", temp.path()).ok());
}

}  // namespace
}  // namespace vessaro::platform
