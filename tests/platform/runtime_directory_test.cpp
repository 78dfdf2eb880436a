#include "platform/posix/runtime_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;

fs::path ownFolder(const fs::path& root) {
  return root / ("vessaro-" + std::to_string(currentUserId()));
}

struct SessionFolderCase {
  const char* name;
  unsigned mode;
  bool ownedByUser;
  bool link;  // a link to a private folder of the user in the folder's place
  bool used;
};

TEST(RuntimeDirectory, TheSessionsRuntimeFolderOnlyWhenItIsTheUsersOwnAndPrivate) {
  const SessionFolderCase cases[] = {
      {"the user's, 0700", 0700, true, false, true},
      {"shared, 1777", 01777, false, false, false},
      {"another user's, 0700", 0700, false, false, false},
      {"the user's, 0755", 0755, true, false, false},
      {"the user's, 0770", 0770, true, false, false},
      {"a link to the user's private folder", 0700, true, true, false},
  };
  for (const SessionFolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    testing::giveToUnprivilegedUser(temp.path().c_str());
    const auto session = temp.path() / "session";
    const auto target = c.link ? temp.path() / "elsewhere" : session;
    fs::create_directory(target);
    ::chmod(target.c_str(), c.mode);
    if (c.ownedByUser) testing::giveToUnprivilegedUser(target.c_str());
    if (c.link) fs::create_directory_symlink(target, session);
    const auto fallback = temp.path() / ("vessaro-" + std::to_string(testing::unprivilegedUserId));

    const int answer = testing::runAsUnprivilegedUser([&] {
      const auto folder = userRuntimeDirectory(session.string(), temp.path());
      if (!folder.ok()) return 3;
      if (folder.value() == session) return 1;
      return folder.value() == fallback ? 2 : 4;
    });
    EXPECT_EQ(answer, c.used ? 1 : 2);
    if (!c.used) {
      EXPECT_EQ(testing::permissionBits(fallback), 0700u);
    }
  }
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
