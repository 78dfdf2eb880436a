/*
 * Runs makeOwnFolderPrivate as an unprivileged user against folders that differ in owner and mode,
 * then compares the returned FolderOwner with the permission bits left on disk. Every row gets a
 * temporary folder of its own, prepared by the test process, which hands the inner folder over
 * where the row asks for it. Only the call under test runs under the other identity.
 */
#include "platform/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;

struct FolderCase {
  const char* name;
  bool exists;
  bool ownedByUser;  // else root's, which is another user to the unprivileged one
  unsigned mode;
  FolderOwner answer;
  unsigned modeAfter;
};

TEST(PrivateFolder, AnOwnFolderBecomesPrivateAndAnotherUsersIsLeftAlone) {
  const FolderCase cases[] = {
      {"own, open to all", true, true, 0777, FolderOwner::thisUser, 0700},
      {"own, readable by others", true, true, 0755, FolderOwner::thisUser, 0700},
      {"own, private already", true, true, 0700, FolderOwner::thisUser, 0700},
      {"another user's, open to all", true, false, 0777, FolderOwner::anotherUser, 0777},
      {"another user's, private", true, false, 0700, FolderOwner::anotherUser, 0700},
      {"missing", false, true, 0, FolderOwner::unknown, 0},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode 0755 on the temporary folder lets the unprivileged user reach the folder inside it.
    testing::TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    const fs::path folder = temp.path() / "Vessaro";
    if (c.exists) {
      // The umask can take bits away from a new folder, so the exact mode is set afterwards.
      fs::create_directory(folder);
      ::chmod(folder.c_str(), c.mode);
      if (c.ownedByUser) testing::giveToUnprivilegedUser(folder.c_str());
    }
    const int answer = testing::runAsUnprivilegedUser(
        [&] { return static_cast<int>(makeOwnFolderPrivate(folder)); });
    EXPECT_EQ(answer, static_cast<int>(c.answer));
    if (c.exists) {
      EXPECT_EQ(testing::permissionBits(folder), c.modeAfter);
    }
  }
}

}  // namespace
}  // namespace vessaro::platform
