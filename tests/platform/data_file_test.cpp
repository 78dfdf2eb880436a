/*
 * Exercises openDataFile on real files in a temporary folder, in append and replace mode. Regular
 * files are opened and their bytes and permission bits compared; other kinds of entry must be
 * refused with notRegularFile and stay as they were. A missing parent folder is reported under a
 * different cause.
 */
#include "platform/data_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::permissionBits;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The file must hold a descriptor, since value() is read unchecked. A short write fails the
// assertion too, as the count must equal the full size.
void write(const Result<UniqueFd>& file, const std::string& bytes) {
  ASSERT_EQ(::write(file.value().get(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

TEST(DataFile, AppendingCreatesOwnerOnlyKeepsWhatIsThereAndFollowsATrimmedFile) {
  TempDir dir;
  const auto log = dir.path() / "app.log";
  // With a zero mask no requested bit is hidden, so the 0600 seen below is what openDataFile asked
  // for. The mask belongs to the whole process and is put back before the first assertion can
  // leave the test.
  const mode_t previous = ::umask(0);
  auto fresh = openDataFile(log, DataFileMode::append, 0600);
  ::umask(previous);
  ASSERT_TRUE(fresh) << fresh.error().description;
  EXPECT_TRUE(fresh.value().valid());
  EXPECT_EQ(permissionBits(log), 0600u);
  fresh.value().reset();

  writeFile(log, "earlier\n");
  // Differs from the 0600 passed next, to show that the argument does not change the mode of an
  // existing file.
  fs::permissions(log, fs::perms(0640));
  auto opened = openDataFile(log, DataFileMode::append, 0600);
  ASSERT_TRUE(opened) << opened.error().description;
  write(opened, "one\n");
  EXPECT_EQ(readFile(log), "earlier\none\n");
  EXPECT_EQ(permissionBits(log), 0640u);

  // Emptied by someone while open: the next write lands at the new end, with no hole.
  fs::resize_file(log, 0);
  // The file held 12 bytes before it was emptied. A descriptor writing at its old offset would
  // leave 12 zero bytes ahead of "two".
  write(opened, "two\n");
  EXPECT_EQ(readFile(log), "two\n");
}

TEST(DataFile, ReplacingEmptiesARegularFileAndKeepsItsMode) {
  TempDir dir;
  const auto marker = dir.path() / "accessibility-granted";
  writeFile(marker, "left from before");
  fs::permissions(marker, fs::perms(0644));
  auto opened = openDataFile(marker, DataFileMode::replace, 0600);
  ASSERT_TRUE(opened) << opened.error().description;
  EXPECT_TRUE(opened.value().valid());
  EXPECT_EQ(readFile(marker), "");
  EXPECT_EQ(permissionBits(marker), 0644u);
}

// Whatever sits at the path that is not a regular file is refused, in both modes, without
// blocking, and is left exactly as it was.
TEST(DataFile, AnythingButARegularFileIsRefusedUntouchedAndWithoutBlocking) {
  TempDir dir;
  const auto target = dir.path() / "elsewhere.txt";
  writeFile(target, "not yours");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::function<void(const fs::path&)> check;
  };
  // symlink_status looks at the entry itself rather than at what a link leads to, so a pipe
  // swapped for a link would be noticed.
  const auto isFifo = [](const fs::path& p) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(p))); };
  const Case cases[] = {
      {"a named pipe", testing::makeFifo, isFifo},
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(target, p); },
       [&](const fs::path& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_EQ(readFile(target), "not yours");
       }},
      {"a link to nowhere",
       [&](const fs::path& p) { fs::create_symlink(dir.path() / "nowhere", p); },
       [&](const fs::path&) { EXPECT_FALSE(fs::exists(dir.path() / "nowhere")); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(fs::symlink_status(p))); }},
      {"a socket", testing::makeSocketFile,
       [](const fs::path& p) { EXPECT_TRUE(fs::is_socket(fs::symlink_status(p))); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const auto mode : {DataFileMode::append, DataFileMode::replace}) {
      SCOPED_TRACE(std::string(c.what) + (mode == DataFileMode::append ? ", append" : ", replace"));
      // Refused entries stay in place, so each of the ten runs gets its own name, entry0 to
      // entry9.
      const auto p = dir.path() / ("entry" + std::to_string(n++));
      c.make(p);
      std::optional<Result<UniqueFd>> opened;
      // Opening a pipe for writing normally waits until a reader appears, so the call runs under a
      // helper that detects a hang.
      ASSERT_TRUE(
          testing::returnsWithoutAReader(p, [&] { opened.emplace(openDataFile(p, mode, 0600)); }));
      // The star reaches the Result inside the optional; testing the optional alone would just say
      // that the call had finished.
      ASSERT_FALSE(*opened);
      EXPECT_EQ(opened->error().cause, Error::Cause::notRegularFile);
      EXPECT_THAT(opened->error().description, HasSubstr(p.string() + " is "));
      EXPECT_THAT(opened->error().description, HasSubstr("not a regular file"));
      c.check(p);
    }
  }
}

TEST(DataFile, APipeWithAReaderIsRefusedAndGetsNoByte) {
  TempDir dir;
  const auto fifo = dir.path() / "app.log";
  testing::makeFifo(fifo);
  // O_NONBLOCK lets this end open with no writer present. Once a reader exists, a write open of
  // the pipe would succeed, so the refusal cannot come from a missing reader.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto opened = openDataFile(fifo, DataFileMode::append, 0600);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().cause, Error::Cause::notRegularFile);
  char byte = 0;
  // If a writer still held the pipe open, this read would return -1 instead of 0.
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // end of stream: the writer is gone, nothing sent
  ::close(reader);
}

TEST(DataFile, AMissingFolderIsAnOrdinaryFailure) {
  TempDir dir;
  const auto p = dir.path() / "gone" / "app.log";
  // The folder "gone" is never made, and openDataFile is expected to fail rather than create it.
  auto opened = openDataFile(p, DataFileMode::append, 0600);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().cause, Error::Cause::other);
  EXPECT_EQ(opened.error().description,
            "Cannot open " + p.string() + " for writing: No such file or directory");
}

}  // namespace
}  // namespace vessaro::platform
