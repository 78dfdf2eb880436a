#include "platform/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/special_files.h"
#include "support/temp_dir.h"

namespace vessaro::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// The oldest log goes by its name at once, and its data stays readable through what is handed
// back until that is closed. A link goes with nothing held (its target stays); anything else
// is refused and left, a pipe without being opened.
TEST(LogFile, RemovesTheOldestLogAndHoldsItsDataUntilLetGo) {
  TempDir dir;
  const fs::path oldest = dir.path() / "app.log.5";
  const fs::path target = dir.path() / "target";
  writeFile(target, "target\n");
  const struct {
    const char* what;
    std::function<void()> make;
    bool removed;
    bool held;
  } cases[] = {
      {"a regular file", [&] { writeFile(oldest, "oldest output\n"); }, true, true},
      {"a link", [&] { fs::create_symlink(target, oldest); }, true, false},
      {"a folder", [&] { fs::create_directory(oldest); }, false, false},
      {"a named pipe", [&] { testing::makeFifo(oldest); }, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    auto result = removeOldestLog(oldest);
    ASSERT_EQ(static_cast<bool>(result), c.removed);
    EXPECT_EQ(fs::exists(fs::symlink_status(oldest)), !c.removed);
    if (result) {
      ASSERT_EQ(result.value().valid(), c.held);
      if (c.held) {
        struct stat info = {};
        ASSERT_EQ(::fstat(result.value().get(), &info), 0);
        EXPECT_EQ(info.st_nlink, 0u);
        char bytes[32] = {};
        EXPECT_EQ(::pread(result.value().get(), bytes, sizeof bytes, 0), 14);
        EXPECT_EQ(std::string(bytes), "oldest output\n");
      }
    }
    EXPECT_TRUE(fs::exists(target));
    std::error_code ignored;
    fs::remove(oldest, ignored);
  }
}

bool isOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Handed-over descriptors are all closed, at the latest when the queue goes; one beyond the
// limit is closed by the caller before close() returns.
TEST(LogFile, ClosingQueueClosesEveryDescriptorItIsHanded) {
  TempDir dir;
  writeFile(dir.path() / "removed", "output\n");
  const auto opened = [&] {
    UniqueFd fd(::open((dir.path() / "removed").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    return fd;
  };
  {
    ClosingQueue full(0);
    UniqueFd fd = opened();
    const int number = fd.get();
    full.close(std::move(fd));
    EXPECT_FALSE(isOpen(number));
  }
  std::vector<int> numbers;
  {
    ClosingQueue queue(8);
    for (int i = 0; i < 5; ++i) {
      UniqueFd fd = opened();
      numbers.push_back(fd.get());
      queue.close(std::move(fd));
    }
  }
  for (const int number : numbers) EXPECT_FALSE(isOpen(number)) << number;
}

}  // namespace
}  // namespace vessaro::platform
