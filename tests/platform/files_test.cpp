/*
 * Checks the file operations against a real temporary folder: creating, listing, copying, moving,
 * removing and syncing. The tests build a small tree, run one operation and then look at the disk
 * through std::filesystem, so the code under test is not its own witness. Failures are compared
 * with the message text, which has to name the path that stopped the work and often the system's
 * reason. Tests that depend on permission bits first give up root's exemption from them, and skip
 * themselves if that does not work.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/file_access_overrides.h"
#include "support/temp_dir.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;
using testing::permissionBits;
using testing::readFile;
using testing::TempDir;

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  // umask() gives back the mask it replaces, which is how the old one is known. The mask belongs
  // to the whole process, so while this object lives it also governs files made on other threads.
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// A set, because a folder's listing comes in no fixed order. A failed listing records a test
// failure and gives an empty set, so the caller runs on.
std::set<std::string> names(const fs::path& folder) {
  auto listed = files::contentsOfDirectory(folder);
  EXPECT_TRUE(listed.ok());
  if (!listed) return {};
  return {listed.value().begin(), listed.value().end()};
}

TEST(FilesDirectories, EachCreatedFolderGetsExactlyTheModeAndExistingOnesAreLeftAlone) {
  TempDir dir;
  // This mask would cut a plain mkdir with 0750 down to 0700, so finding 0750 below proves that
  // the mode was set in spite of it.
  const Umask strict(0077);
  fs::create_directory(dir.path() / "kept");
  fs::permissions(dir.path() / "kept", fs::perms(0755));
  struct Case {
    fs::path path;
    unsigned mode;
  };
  // The first path starts in a folder that exists already. The second ends in a slash, so its last
  // component is empty and must not count as one more folder to make.
  for (const Case& c : {Case{dir.path() / "kept/a/b/c", 0700}, Case{dir.path() / "x/y/", 0750}}) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(files::createDirectory(c.path, true, c.mode));
  }
  EXPECT_EQ(permissionBits(dir.path() / "kept"), 0755u);
  // The parents made on the way get the requested mode as well, not just the last folder.
  for (const char* made : {"kept/a", "kept/a/b", "kept/a/b/c"}) {
    EXPECT_EQ(permissionBits(dir.path() / made), 0700u) << made;
  }
  EXPECT_EQ(permissionBits(dir.path() / "x"), 0750u);
  EXPECT_EQ(permissionBits(dir.path() / "x/y"), 0750u);

  // Again: nothing to do, nothing changed.
  fs::permissions(dir.path() / "kept/a/b/c", fs::perms(0711));
  // The folder now has 0711 while 0700 is asked for, so a call that set the mode again would show.
  // An existing folder counts as success with or without parents.
  EXPECT_TRUE(files::createDirectory(dir.path() / "kept/a/b/c", true, 0700));
  EXPECT_TRUE(files::createDirectory(dir.path() / "kept/a/b/c", false, 0700));
  EXPECT_EQ(permissionBits(dir.path() / "kept/a/b/c"), 0711u);
}

TEST(FilesDirectories, FailuresNameTheFolder) {
  TempDir dir;
  testing::writeFile(dir.path() / "file", "");
  struct Case {
    fs::path path;
    bool withParents;
    std::string description;
  };
  // The second message names "file" and not "file/child", because the parent is what stopped the
  // work. In the third something exists at the path but is no folder, so the success given for an
  // existing folder does not apply.
  const std::vector<Case> cases = {
      {dir.path() / "missing/child", false,
       "Cannot create the folder " + (dir.path() / "missing/child").string() +
           ": No such file or directory"},
      {dir.path() / "file/child", true,
       "Cannot create the folder " + (dir.path() / "file").string() + ": Not a directory"},
      {dir.path() / "file", false,
       "Cannot create the folder " + (dir.path() / "file").string() + ": Not a directory"},
  };
  for (const auto& c : cases) {
    const auto failure = files::createDirectory(c.path, c.withParents, 0700);
    ASSERT_FALSE(failure) << c.path;
    EXPECT_EQ(failure.error().description, c.description);
  }
}

TEST(FilesWriting, CreateFileGivesANewFileItsExactModeAndKeepsTheModeOfAnExistingOne) {
  TempDir dir;
  // An empty mask takes no bits away, so 0600 can come only from the call itself.
  const Umask loose(0);
  const auto log = dir.path() / "app.log";
  ASSERT_TRUE(files::createFile(log, "", 0600));
  EXPECT_EQ(permissionBits(log), 0600u);
  EXPECT_EQ(readFile(log), "");

  // Differs from the 0600 passed next: the content must be replaced while this mode stays.
  fs::permissions(log, fs::perms(0640));
  ASSERT_TRUE(files::createFile(log, "replaced", 0600));
  EXPECT_EQ(readFile(log), "replaced");
  EXPECT_EQ(permissionBits(log), 0640u);

  // Missing parent folders are not made for a file; the call fails instead.
  const auto failure = files::createFile(dir.path() / "no/such/file", "x", 0600);
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description, "Cannot create the file " +
                                             (dir.path() / "no/such/file").string() +
                                             ": No such file or directory");
}

TEST(FilesListing, ShallowWithDotNamesAndWithoutTheFolderOrItsParent) {
  TempDir dir;
  testing::writeFile(dir.path() / ".hidden", "");
  testing::writeFile(dir.path() / "show.sqlite", "");
  // Puts a file one level down, which must stay out of the listing of the top folder.
  testing::writeFile(dir.path() / "files/deep.txt", "");
  fs::create_symlink("nowhere", dir.path() / "dangling");
  // The sets must be equal, so ".", ".." or "deep.txt" would fail this too. The dangling link
  // counts as an entry although its target is missing.
  EXPECT_EQ(names(dir.path()),
            (std::set<std::string>{".hidden", "show.sqlite", "files", "dangling"}));
  EXPECT_TRUE(names(dir.path() / "files").count("deep.txt"));

  auto missing = files::contentsOfDirectory(dir.path() / "gone");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(
      missing.error().description,
      "Cannot read the folder " + (dir.path() / "gone").string() + ": No such file or directory");
}

TEST(FilesExists, AnyKindOfEntryAndLinksByTheirTarget) {
  TempDir dir;
  testing::writeFile(dir.path() / "file", "");
  // A relative target is resolved from the link's own folder, so this one leads to the file beside
  // it.
  fs::create_symlink("file", dir.path() / "link");
  fs::create_symlink("nowhere", dir.path() / "dangling");
  EXPECT_TRUE(files::exists(dir.path()));
  EXPECT_TRUE(files::exists(dir.path() / "file"));
  EXPECT_TRUE(files::exists(dir.path() / "link"));
  // False although the link itself is there. Code that must know whether a name is taken has to
  // ask about the link and not its target, as the removal tests do with symlink_status.
  EXPECT_FALSE(files::exists(dir.path() / "dangling"));
  EXPECT_FALSE(files::exists(dir.path() / "missing"));
}

// A small data folder: files, a hidden one, a nested folder, a link inside it.
void makeTree(const fs::path& root) {
  // The length is given because the text holds a zero byte: 6 letters, the zero and 4 more letters
  // make 11. Without it the string would end after "SQLite".
  testing::writeFile(root / "show.sqlite", std::string("SQLite\0data", 11));
  testing::writeFile(root / ".runtime/state", "hidden");
  // 3,145,735 bytes, which is no multiple of a power-of-two buffer, so a copy in blocks has to
  // handle a short last one.
  testing::writeFile(root / "files/slides/a.pptx", std::string(3 * 1024 * 1024 + 7, 'p'));
  testing::writeExecutable(root / "files/run.sh", "#!/bin/sh\n");
  fs::permissions(root / "files/slides", fs::perms(0750));
  // One link is relative and the other absolute with no target. Copies must keep both texts as
  // they are instead of resolving them.
  fs::create_symlink("slides/a.pptx", root / "files/latest");
  fs::create_symlink("/nowhere/at/all", root / "dangling");
}

TEST(FilesCopy, CopiesATreeWithContentModesAndLinksAsLinks) {
  TempDir dir;
  const auto from = dir.path() / "data";
  const auto to = dir.path() / "Vessaro backup 2024-01-01T00:00:00Z";
  makeTree(from);
  // A time unlike the present one, so equal times after the copy must have been carried over and
  // cannot come from the copy being made just now.
  fs::last_write_time(from / "show.sqlite", fs::file_time_type() + std::chrono::hours(1000));

  ASSERT_TRUE(files::copyItem(from, to));

  EXPECT_EQ(readFile(to / "show.sqlite"), readFile(from / "show.sqlite"));
  EXPECT_EQ(readFile(to / ".runtime/state"), "hidden");
  EXPECT_EQ(readFile(to / "files/slides/a.pptx"), readFile(from / "files/slides/a.pptx"));
  EXPECT_EQ(permissionBits(to / "files/run.sh"), permissionBits(from / "files/run.sh"));
  EXPECT_EQ(permissionBits(to / "files/slides"), 0750u);
  EXPECT_EQ(fs::last_write_time(to / "show.sqlite"), fs::last_write_time(from / "show.sqlite"));
  // Asserted first, because read_symlink throws on anything that is not a link.
  ASSERT_TRUE(fs::is_symlink(to / "files/latest"));
  EXPECT_EQ(fs::read_symlink(to / "files/latest"), "slides/a.pptx");
  ASSERT_TRUE(fs::is_symlink(to / "dangling"));
  EXPECT_EQ(fs::read_symlink(to / "dangling"), "/nowhere/at/all");
  // Compares the names at the top level, so nothing extra, such as a temporary file, may remain
  // there.
  EXPECT_EQ(names(to), names(from));
  EXPECT_EQ(readFile(from / ".runtime/state"), "hidden");  // the source is untouched
}

TEST(FilesCopy, ALinkAtTheTopIsCopiedAsALink) {
  TempDir dir;
  testing::writeFile(dir.path() / "target", "content");
  fs::create_symlink("target", dir.path() / "link");
  ASSERT_TRUE(files::copyItem(dir.path() / "link", dir.path() / "copy"));
  ASSERT_TRUE(fs::is_symlink(dir.path() / "copy"));
  EXPECT_EQ(fs::read_symlink(dir.path() / "copy"), "target");
}

TEST(FilesCopy, AnExistingTargetFailsAndIsLeftAsItWas) {
  TempDir dir;
  testing::writeFile(dir.path() / "file", "new");
  testing::writeFile(dir.path() / "folder/inner", "new");
  testing::writeFile(dir.path() / "taken-file", "old");
  testing::writeFile(dir.path() / "taken-folder/inner", "old");
  fs::create_symlink("taken-file", dir.path() / "taken-link");
  struct Case {
    const char* from;
    const char* to;
  };
  // The four pairs cover a file on a file, a folder on a folder, a file on a link and a folder on
  // a file. A copy that followed the link would overwrite "taken-file", which the check after the
  // loop would catch.
  for (const Case& c : {Case{"file", "taken-file"}, Case{"folder", "taken-folder"},
                        Case{"file", "taken-link"}, Case{"folder", "taken-file"}}) {
    const auto failure = files::copyItem(dir.path() / c.from, dir.path() / c.to);
    ASSERT_FALSE(failure) << c.from << " onto " << c.to;
    EXPECT_EQ(failure.error().description, "Cannot copy " + (dir.path() / c.from).string() +
                                               " to " + (dir.path() / c.to).string() +
                                               ": File exists");
  }
  EXPECT_EQ(readFile(dir.path() / "taken-file"), "old");
  EXPECT_EQ(readFile(dir.path() / "taken-folder/inner"), "old");
  // The folder is not merged into either: its one old entry is still alone there.
  EXPECT_EQ(names(dir.path() / "taken-folder"), std::set<std::string>{"inner"});
}

TEST(FilesCopy, AFailurePartWayNamesTheFileAndKeepsWhatWasCopied) {
  TempDir dir;
  const auto from = dir.path() / "data";
  testing::writeFile(from / "readable", "ok");
  testing::writeFile(from / "unreadable", "secret");
  fs::permissions(from / "unreadable", fs::perms::none);
  // Root may read a file whatever its mode says, so that right is laid down until the end of the
  // test.
  const testing::WithoutFileAccessOverrides asAnyUser;
  // AT_EACCESS asks with the effective ids, the ones that count when a file is opened; by default
  // the real ids would be asked about. If the file can still be read, the failure cannot be
  // brought about.
  if (::faccessat(AT_FDCWD, (from / "unreadable").c_str(), R_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "cannot drop root";

  const auto failure = files::copyItem(from, dir.path() / "copy");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description, "Cannot copy " + (from / "unreadable").string() + " to " +
                                             (dir.path() / "copy/unreadable").string() +
                                             ": Permission denied");
  EXPECT_TRUE(fs::exists(dir.path() / "copy"));
  EXPECT_FALSE(fs::exists(dir.path() / "copy/unreadable"));
  // What came before the failure (in the listing's order) is there and whole.
  if (fs::exists(dir.path() / "copy/readable")) {
    EXPECT_EQ(readFile(dir.path() / "copy/readable"), "ok");
  }
}

TEST(FilesCopy, RefusesToCopyAFolderIntoItself) {
  TempDir dir;
  testing::writeFile(dir.path() / "data/sub/file", "x");
  // Deeper inside, directly inside, the folder itself, and a detour through ".." that leads to
  // data/copy. For "data" this message has to win over "File exists", so the check comes before
  // the one for a taken target.
  for (const char* target : {"data/sub/copy", "data/copy", "data", "data/sub/../copy"}) {
    const auto failure = files::copyItem(dir.path() / "data", dir.path() / target);
    ASSERT_FALSE(failure) << target;
    EXPECT_EQ(failure.error().description,
              "Cannot copy " + (dir.path() / "data").string() + " to " +
                  (dir.path() / target).string() +
                  ": the target lies inside the folder that is copied");
  }
  // The refusal comes before anything is made; otherwise a "copy" folder would show up in one of
  // these listings.
  EXPECT_EQ(names(dir.path() / "data"), std::set<std::string>{"sub"});
  EXPECT_EQ(names(dir.path() / "data/sub"), std::set<std::string>{"file"});
  // A sibling whose name merely starts alike is fine.
  EXPECT_TRUE(files::copyItem(dir.path() / "data", dir.path() / "data-copy"));
  EXPECT_EQ(readFile(dir.path() / "data-copy/sub/file"), "x");
}

TEST(FilesCopy, MissingSourceNamesIt) {
  TempDir dir;
  const auto failure = files::copyItem(dir.path() / "gone", dir.path() / "copy");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description, "Cannot copy " + (dir.path() / "gone").string() + " to " +
                                             (dir.path() / "copy").string() +
                                             ": No such file or directory");
}

TEST(FilesMove, RenamesButNeverReplaces) {
  TempDir dir;
  testing::writeFile(dir.path() / "a/inner", "a");
  testing::writeFile(dir.path() / "b", "b");
  ASSERT_TRUE(files::moveItem(dir.path() / "a", dir.path() / "moved"));
  EXPECT_EQ(readFile(dir.path() / "moved/inner"), "a");
  EXPECT_FALSE(fs::exists(dir.path() / "a"));

  // A plain rename would refuse a folder onto a file with "Not a directory", and would silently
  // replace a file with a file. The expected "File exists" means that a taken target is told apart
  // in its own right.
  const auto failure = files::moveItem(dir.path() / "moved", dir.path() / "b");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description, "Cannot move " + (dir.path() / "moved").string() + " to " +
                                             (dir.path() / "b").string() + ": File exists");
  EXPECT_EQ(readFile(dir.path() / "b"), "b");
  EXPECT_EQ(readFile(dir.path() / "moved/inner"), "a");
}

TEST(FilesRemove, RemovesWholeTreesWithoutFollowingLinks) {
  TempDir dir;
  testing::writeFile(dir.path() / "outside/keep", "keep");
  makeTree(dir.path() / "data");
  // If the removal walked through this link, "outside/keep" would be gone at the end.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "data/files/to-outside");
  fs::create_symlink(dir.path() / "outside", dir.path() / "top-link");

  ASSERT_TRUE(files::removeItem(dir.path() / "data"));
  // symlink_status looks at the entry itself. Following links would report a leftover dangling
  // link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "data")));
  ASSERT_TRUE(files::removeItem(dir.path() / "top-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "top-link")));
  EXPECT_EQ(readFile(dir.path() / "outside/keep"), "keep");

  // Removing what is not there is an error, so a caller that does not mind has to allow for it.
  const auto failure = files::removeItem(dir.path() / "data");
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description,
            "Cannot remove " + (dir.path() / "data").string() + ": No such file or directory");
}

// A read-only folder of one's own is emptied (a copy of a read-only source folder is one);
// another user's is not.
TEST(FilesRemove, AReadOnlyFolderOfOnesOwnGoesAnotherUsersStays) {
  TempDir dir;
  testing::writeFile(dir.path() / "own/inner/file", "x");
  // Deleting an entry needs write permission on the folder that holds it, and 0555 withholds that
  // from both levels, so the removal has to grant it to itself on the way down.
  fs::permissions(dir.path() / "own/inner", fs::perms(0555));
  fs::permissions(dir.path() / "own", fs::perms(0555));
  {
    const testing::WithoutFileAccessOverrides asAnyUser;
    ASSERT_TRUE(files::removeItem(dir.path() / "own"));
  }
  // The inner scope has ended by now and with it the dropped rights, which the lchown below needs
  // again.
  EXPECT_FALSE(fs::exists(dir.path() / "own"));

  testing::writeFile(dir.path() / "data/locked/file", "x");
  fs::permissions(dir.path() / "data/locked", fs::perms(0555));
  // Giving a folder to another user takes privilege. Once it is given away, the dropped rights
  // cannot change its mode, unlike the owned folders above.
  ASSERT_EQ(::lchown((dir.path() / "data/locked").c_str(), 65534, 65534), 0);
  const testing::WithoutFileAccessOverrides asAnyUser;
  if (::faccessat(AT_FDCWD, (dir.path() / "data/locked").c_str(), W_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "cannot drop root";
  const auto failure = files::removeItem(dir.path() / "data");
  ASSERT_FALSE(failure);
  // The message names the file and not the locked folder, since deleting the file is the step that
  // was denied.
  EXPECT_EQ(failure.error().description,
            "Cannot remove " + (dir.path() / "data/locked/file").string() + ": Permission denied");
  EXPECT_EQ(readFile(dir.path() / "data/locked/file"), "x");
}

// The removal of the program's own leftovers: only a real folder, and everything in it that
// can go goes, past what cannot; the first failure names the entry.
TEST(FilesRemove, ATreeGoesAsFarAsItCanAndOnlyAFolderIsTaken) {
  TempDir dir;
  testing::writeFile(dir.path() / "outside/keep", "keep");
  testing::writeFile(dir.path() / "trash/a/locked/file", "x");
  testing::writeFile(dir.path() / "trash/b/file", "y");
  testing::writeFile(dir.path() / "trash/z-file", "z");
  // A link inside the tree is to be deleted as a link; the folder it leads to must keep its
  // content.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "trash/b/to-outside");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "link-to-folder");
  fs::permissions(dir.path() / "trash/a/locked", fs::perms(0555));
  ASSERT_EQ(::lchown((dir.path() / "trash/a/locked").c_str(), 65534, 65534), 0);

  // A link to a folder is refused as firmly as a plain file, so the type is judged without
  // following the link.
  for (const char* notOurs : {"link-to-folder", "outside/keep"}) {
    const auto refused = files::removeTree(dir.path() / notOurs);
    ASSERT_FALSE(refused) << notOurs;
    EXPECT_NE(refused.error().description.find("not a folder that Vessaro made"),
              std::string::npos);
  }
  // Asked to stop before it began, it leaves everything.
  ASSERT_TRUE(files::removeTree(dir.path() / "trash", [] { return true; }));
  // The stopped removal above still counted as success. With a stop function, success therefore
  // does not tell the caller that the tree has gone.
  EXPECT_TRUE(fs::exists(dir.path() / "trash/z-file"));

  const testing::WithoutFileAccessOverrides asAnyUser;
  if (::faccessat(AT_FDCWD, (dir.path() / "trash/a/locked").c_str(), W_OK, AT_EACCESS) == 0)
    GTEST_SKIP() << "cannot drop root";
  const auto failure = files::removeTree(dir.path() / "trash");
  ASSERT_FALSE(failure);
  EXPECT_EQ(
      failure.error().description,
      "Cannot remove " + (dir.path() / "trash/a/locked/file").string() + ": Permission denied");
  // "b" and "z-file" are gone although something under "a" failed, so the removal went on past the
  // error. "a" stays because "locked" inside it is not empty.
  EXPECT_EQ(names(dir.path() / "trash"), std::set<std::string>{"a"});
  EXPECT_EQ(readFile(dir.path() / "trash/a/locked/file"), "x");
  EXPECT_EQ(readFile(dir.path() / "outside/keep"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link-to-folder"));
}

TEST(FilesSync, FilesAndFoldersAreSyncedALinkOnlyWhenAskedAndFailuresNameThePath) {
  TempDir dir;
  testing::writeFile(dir.path() / "folder/file", "x");
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "link");
  EXPECT_TRUE(files::syncItem(dir.path() / "folder/file"));
  EXPECT_TRUE(files::syncItem(dir.path() / "folder"));
  // The second argument lets the link be followed to its folder. Without it the same link is
  // refused, as tested next.
  EXPECT_TRUE(files::syncItem(dir.path() / "link", true));
  EXPECT_TRUE(files::syncFileSystem(dir.path() / "folder"));

  const auto link = files::syncItem(dir.path() / "link");
  ASSERT_FALSE(link);
  // rfind with position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the system's reason open.
  EXPECT_EQ(link.error().description.rfind(
                "Cannot save " + (dir.path() / "link").string() + " to disk: ", 0),
            0u);
  const auto missing = files::syncFileSystem(dir.path() / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description, "Cannot save " + (dir.path() / "gone").string() +
                                             " to disk: No such file or directory");
}

}  // namespace
}  // namespace vessaro::platform
