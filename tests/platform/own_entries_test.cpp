/*
 * Checks how a single directory entry is classified, read and removed, for the kinds of entry that
 * may stand where the program expects its own file. A table creates each kind at the same path;
 * the loop then classifies it, reads it and tries to remove it, in that order, since a successful
 * removal ends the entry. Targets outside that path are checked after the loop to show that links
 * were not followed when removing. A second test covers the size limit on reading.
 */
#include "platform/own_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Only a regular file or a link goes; a link's target stays. Anything else is left, and the
// failure names what it is. Reading opens a regular file only and never waits.
TEST(OwnEntries, RemovesAndReadsOnlyRegularFilesAndLinks) {
  TempDir dir;
  const fs::path at = dir.path() / "entry";
  const fs::path target = dir.path() / "target";
  const fs::path pipe = dir.path() / "pipe";
  writeFile(target, "target\n");
  testing::makeFifo(pipe);
  // The functions capture the paths by reference and all create their entry at the same one, so
  // each round must leave it free for the next.
  const struct {
    const char* what;
    std::function<void()> make;
    EntryKind kind;
    // No value means that reading was refused or had nothing to open, which is different from an
    // empty file.
    std::optional<std::string> read;  // what reading gives
    std::string refusal;              // empty: removed
  } cases[] = {
      {"a regular file", [&] { writeFile(at, "mine\n"); }, EntryKind::regularFile, "mine\n", ""},
      {"a link to a file", [&] { fs::create_symlink(target, at); }, EntryKind::link, "target\n",
       ""},
      {"a link to nothing", [&] { fs::create_symlink(dir.path() / "none", at); }, EntryKind::link,
       std::nullopt, ""},
      {"a link to a pipe", [&] { fs::create_symlink(pipe, at); }, EntryKind::link, std::nullopt,
       ""},
      {"a folder",
       [&] {
         fs::create_directory(at);
         writeFile(at / "notes.txt", "notes\n");
       },
       EntryKind::other, std::nullopt, "it is a folder, which Vessaro did not make"},
      {"a named pipe", [&] { testing::makeFifo(at); }, EntryKind::other, std::nullopt,
       "it is a named pipe"},
      {"a socket", [&] { testing::makeSocketFile(at); }, EntryKind::other, std::nullopt,
       "it is a socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    EXPECT_EQ(entryAt(at).kind, c.kind);
    std::optional<std::string> read;
    // Opening a named pipe to read can block until a writer comes. For links the path handed over
    // is the pipe outside, since that is where such an open would wait; otherwise it is the entry
    // itself.
    ASSERT_TRUE(testing::returnsWithoutAReader(fs::is_symlink(at) ? pipe : at,
                                               [&] { read = readRegularFile(at, 1024); }));
    EXPECT_EQ(read, c.read);
    const auto removed = removeFileOrLink(at);
    if (c.refusal.empty()) {
      EXPECT_TRUE(removed) << removed.error().description;
      // Looks at the entry itself: for the link to nothing, following it would say "absent" even
      // if the link were still there.
      EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    } else {
      ASSERT_FALSE(removed);
      EXPECT_NE(removed.error().description.find("Cannot remove " + at.string() + ": " + c.refusal),
                std::string::npos)
          << removed.error().description;
      EXPECT_TRUE(fs::exists(fs::symlink_status(at)));
      // A refused entry is still in place, so the test clears it before the next case is made.
      fs::remove_all(at);
    }
  }
  EXPECT_EQ(readFile(target), "target\n");
  EXPECT_TRUE(fs::is_fifo(pipe));
  // Also shows that a missing entry has a kind of its own and is not reported as other.
  EXPECT_EQ(entryAt(at).kind, EntryKind::none);
}

TEST(OwnEntries, ReadsNoMoreThanTheLimit) {
  TempDir dir;
  writeFile(dir.path() / "big", std::string(5000, 'x'));
  // A longer file is cut to its first 100 bytes and does not count as a failure, so a result as
  // long as the limit may be incomplete.
  EXPECT_EQ(readRegularFile(dir.path() / "big", 100), std::string(100, 'x'));
  EXPECT_EQ(readRegularFile(dir.path() / "big", 10000), std::string(5000, 'x'));
}

}  // namespace
}  // namespace vessaro::platform
