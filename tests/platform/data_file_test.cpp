#include "platform/data_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

void write(const DataFile& file, const std::string& bytes) {
  ASSERT_EQ(::write(file.fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(DataFile, AppendingCreatesOwnerOnlyKeepsWhatIsThereAndFollowsATrimmedFile) {
  TempDir dir;
  const auto log = dir.path() / "app.log";
  const mode_t previous = ::umask(0);
  auto fresh = openDataFile(log, DataFileMode::append, 0600);
  ::umask(previous);
  ASSERT_TRUE(fresh.fd.valid()) << fresh.description;
  EXPECT_EQ(permissionBits(log), 0600u);
  fresh.fd.reset();

  writeFile(log, "earlier\n");
  fs::permissions(log, fs::perms(0640));
  auto opened = openDataFile(log, DataFileMode::append, 0600);
  ASSERT_TRUE(opened.fd.valid()) << opened.description;
  write(opened, "one\n");
  EXPECT_EQ(readFile(log), "earlier\none\n");
  EXPECT_EQ(permissionBits(log), 0640u);

  // Emptied by someone while open: the next write lands at the new end, with no hole.
  fs::resize_file(log, 0);
  write(opened, "two\n");
  EXPECT_EQ(readFile(log), "two\n");
}

TEST(DataFile, ReplacingEmptiesARegularFileAndKeepsItsMode) {
  TempDir dir;
  const auto marker = dir.path() / "accessibility-granted";
  writeFile(marker, "left from before");
  fs::permissions(marker, fs::perms(0644));
  auto opened = openDataFile(marker, DataFileMode::replace, 0600);
  ASSERT_TRUE(opened.fd.valid()) << opened.description;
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
      const auto p = dir.path() / ("entry" + std::to_string(n++));
      c.make(p);
      DataFile opened;
      ASSERT_TRUE(testing::returnsWithoutAReader(p, [&] { opened = openDataFile(p, mode, 0600); }));
      EXPECT_FALSE(opened.fd.valid());
      EXPECT_TRUE(opened.notRegular);
      EXPECT_THAT(opened.description, HasSubstr(p.string() + " is "));
      EXPECT_THAT(opened.description, HasSubstr("not a regular file"));
      c.check(p);
    }
  }
}

TEST(DataFile, APipeWithAReaderIsRefusedAndGetsNoByte) {
  TempDir dir;
  const auto fifo = dir.path() / "app.log";
  testing::makeFifo(fifo);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto opened = openDataFile(fifo, DataFileMode::append, 0600);
  EXPECT_FALSE(opened.fd.valid());
  EXPECT_TRUE(opened.notRegular);
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // end of stream: the writer is gone, nothing sent
  ::close(reader);
}

TEST(DataFile, AMissingFolderIsAnOrdinaryFailure) {
  TempDir dir;
  const auto p = dir.path() / "gone" / "app.log";
  auto opened = openDataFile(p, DataFileMode::append, 0600);
  EXPECT_FALSE(opened.fd.valid());
  EXPECT_FALSE(opened.notRegular);
  EXPECT_EQ(opened.description,
            "Cannot open " + p.string() + " for writing: No such file or directory");
}

}  // namespace
}  // namespace vessaro::platform
