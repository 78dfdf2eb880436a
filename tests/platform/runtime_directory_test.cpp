/*
 * Checks which folder userRuntimeDirectory picks for a socket, given a session folder, a cache
 * folder and a home folder in that order. The tests build real folders with chosen owners, modes
 * and links, then compare the answer with the session folder or with "vessaro" under the cache
 * folder. The session cases run as an unprivileged user; the other tests call the function
 * directly in the test process. Where no folder will do, the tests look at the error text and, for
 * paths that are too long, at what was left unmade.
 */
#include "platform/posix/runtime_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;

// sizeof counts the closing NUL, so one is taken off: 18 bytes for this name.
constexpr std::size_t nameLength = sizeof("vessaro-65534.sock") - 1;

// With used set, the session folder itself must be returned; otherwise the answer must be
// .cache/vessaro under the home folder.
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
    // For the link case the mode and owner go to "elsewhere", which would be accepted under its
    // own name. Only the link at "session" is left as a reason to pass it over.
    const auto target = c.link ? temp.path() / "elsewhere" : session;
    fs::create_directory(target);
    ::chmod(target.c_str(), c.mode);
    if (c.ownedByUser) testing::giveToUnprivilegedUser(target.c_str());
    if (c.link) fs::create_directory_symlink(target, session);
    const auto home = temp.path() / "home";
    fs::create_directory(home);
    ::chmod(home.c_str(), 0755);
    testing::giveToUnprivilegedUser(home.c_str());

    // The outcome comes back as a number: 1 for the session folder, 2 for the fallback under home,
    // 3 for an error and 4 for some other path.
    const int answer = testing::runAsUnprivilegedUser([&] {
      // The empty cache folder makes the function derive .cache from the home folder.
      const auto folder = userRuntimeDirectory({session.string(), "", home.string()}, nameLength);
      if (!folder.ok()) return 3;
      if (folder.value() == session) return 1;
      return folder.value() == home / ".cache" / "vessaro" ? 2 : 4;
    });
    EXPECT_EQ(answer, c.used ? 1 : 2);
    // Neither level of the fallback existed before the call, so both must have been created
    // private.
    if (!c.used) {
      EXPECT_EQ(testing::permissionBits(home / ".cache"), 0700u);
      EXPECT_EQ(testing::permissionBits(home / ".cache" / "vessaro"), 0700u);
    }
  }
}

TEST(RuntimeDirectory, OtherwiseAPrivateFolderInTheUsersCacheFolder) {
  // An empty and a relative session path are both passed over. The home folder can be one that
  // does not exist, because the cache folder is given and is used first.
  for (const char* unusable : {"", "relative/runtime"}) {
    SCOPED_TRACE(unusable);
    testing::TempDir temp;
    const auto cache = temp.path() / "cache";
    const auto folder =
        userRuntimeDirectory({unusable, cache.string(), "/nonexistent"}, nameLength);
    ASSERT_TRUE(folder.ok()) << folder.error().description;
    EXPECT_EQ(folder.value(), cache / "vessaro");
    EXPECT_EQ(testing::permissionBits(folder.value()), 0700u);
    // A second start uses the same folder; one that lost its privacy gets it back.
    ::chmod(folder.value().c_str(), 0755);
    const auto again = userRuntimeDirectory({unusable, cache.string(), "/nonexistent"}, nameLength);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), folder.value());
    EXPECT_EQ(testing::permissionBits(folder.value()), 0700u);
  }
}

// Whatever is in the way is left as it is, and the reason is given.
TEST(RuntimeDirectory, RefusesWhatAnotherUserCouldHaveMadeOrCouldChange) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& cache)> prepare;
  };
  const Case cases[] = {
      {"a cache folder others may write",
       [](const fs::path& cache) {
         fs::create_directory(cache);
         ::chmod(cache.c_str(), 0777);
       }},
      {"another user's cache folder",
       [](const fs::path& cache) {
         fs::create_directory(cache);
         // The function runs as the test process here, so the unprivileged user plays the other
         // user, the reverse of the session cases.
         testing::giveToUnprivilegedUser(cache.c_str());
       }},
      {"another user's folder in the name's place",
       [](const fs::path& cache) {
         fs::create_directories(cache / "vessaro");
         testing::giveToUnprivilegedUser((cache / "vessaro").c_str());
       }},
      {"a link in the name's place",
       [](const fs::path& cache) {
         // The link's target belongs to the caller, so it is the link that must be refused and not
         // its owner.
         fs::create_directories(cache.parent_path() / "elsewhere");
         fs::create_directory(cache);
         fs::create_directory_symlink(cache.parent_path() / "elsewhere", cache / "vessaro");
       }},
      {"a file in the name's place",
       [](const fs::path& cache) {
         fs::create_directory(cache);
         testing::writeFile(cache / "vessaro", "not a folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    const auto cache = temp.path() / "cache";
    c.prepare(cache);
    const auto answer = userRuntimeDirectory({"", cache.string(), ""}, nameLength);
    ASSERT_FALSE(answer.ok());
    const std::string& why = answer.error().description;
    EXPECT_TRUE(why.starts_with("Vessaro cannot keep a single instance: ")) << why;
    EXPECT_NE(why.find(cache.string()), std::string::npos) << why;
  }
}

TEST(RuntimeDirectory, ASocketPathTooLongForTheKernelIsNotOffered) {
  testing::TempDir temp;
  // A private session folder too deep for the socket's name: the cache folder serves instead.
  auto deep = temp.path();
  while (deep.string().size() + 1 + nameLength <= longestSocketPath()) deep /= "deeper";
  // Each step adds the 7 bytes of "/deeper". With a limit of 107 the loop stops at the first path
  // of 89 bytes or more, since 89 + 1 for the slash + 18 for the name is 108.
  fs::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  const auto cache = temp.path() / "cache";
  const auto fallback = userRuntimeDirectory({deep.string(), cache.string(), ""}, nameLength);
  ASSERT_TRUE(fallback.ok()) << fallback.error().description;
  EXPECT_EQ(fallback.value(), cache / "vessaro");

  // Both too deep: said, and nothing is made.
  const auto answer =
      userRuntimeDirectory({deep.string(), (deep / "cache").string(), ""}, nameLength);
  ASSERT_FALSE(answer.ok());
  EXPECT_NE(answer.error().description.find("longer than 107 bytes"), std::string::npos)
      << answer.error().description;
  // The length has to be checked before any folder is created, or a refused call would leave one
  // behind.
  EXPECT_FALSE(fs::exists(deep / "cache"));

  // With all three places empty there is nothing to fall back on, so the call fails.
  EXPECT_FALSE(userRuntimeDirectory({"", "", ""}, nameLength).ok());
}

}  // namespace
}  // namespace vessaro::platform
