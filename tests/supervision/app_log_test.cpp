#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "supervision/supervision_fixture.h"
#include "support/special_files.h"

namespace vessaro::testing {
namespace {

using AppLog = SupervisionTest;

TEST_F(AppLog, TheFirstChunkCreatesTheLogOwnerOnly) {
  Access::appendToLog(app(), "first chunk\n");
  EXPECT_EQ(log(), "first chunk\n");
  EXPECT_EQ(permissionBits(logFile()), 0600u);
  EXPECT_NE(Access::appLog(app()), nullptr);
}

TEST_F(AppLog, AnEarlierLogKeepsItsContentAndPermissions) {
  writeFile(logFile(), "from an earlier run\n");
  std::filesystem::permissions(logFile(), std::filesystem::perms(0640));

  Access::appendToLog(app(), "this run\n");
  EXPECT_EQ(log(), "from an earlier run\nthis run\n");
  EXPECT_EQ(permissionBits(logFile()), 0640u);
}

TEST_F(AppLog, ChunksGoBackToBackAndByteForByte) {
  const std::vector<std::string> chunks = {"one\n", std::string("\0two", 4), "\xff\xfe\xc3",
                                           "\xa9 three", "\r\n"};
  std::string expected;
  for (const auto& chunk : chunks) {
    Access::appendToLog(app(), chunk);
    expected += chunk;
  }
  EXPECT_EQ(log(), expected);
  // Opened once and kept.
  const auto handle = Access::appLog(app());
  EXPECT_EQ(Access::logHandle(app()), handle);
}

TEST_F(AppLog, AMissingDataDirectoryLosesChunksUntilItExists) {
  std::filesystem::remove_all(dataDir());
  Access::appendToLog(app(), "lost\n");
  EXPECT_FALSE(std::filesystem::exists(dataDir()));  // the log never creates the folder
  EXPECT_EQ(Access::appLog(app()), nullptr);
  EXPECT_EQ(Access::logHandle(app()), nullptr);

  std::filesystem::create_directories(dataDir());
  Access::appendToLog(app(), "kept\n");
  EXPECT_EQ(log(), "kept\n");
  EXPECT_EQ(permissionBits(logFile()), 0600u);
}

TEST_F(AppLog, TheLogMovedAwayKeepsReceivingChunks) {
  Access::appendToLog(app(), "one\n");
  std::filesystem::rename(logFile(), dataDir() / "moved.log");
  Access::appendToLog(app(), "two\n");
  EXPECT_EQ(readFile(dataDir() / "moved.log"), "one\ntwo\n");
  EXPECT_FALSE(std::filesystem::exists(logFile()));
}

TEST_F(AppLog, ALogEmptiedWhileOpenGrowsFromItsNewEndWithoutAHole) {
  Access::appendToLog(app(), "before the trim\n");
  std::filesystem::resize_file(logFile(), 0);
  Access::appendToLog(app(), "after\n");
  EXPECT_EQ(log(), "after\n");
}

// A pipe in place of the log would block the relay (and with it the whole supervision) in
// open(); a link would send the output elsewhere. Either is left alone and reported once.
TEST_F(AppLog, SomethingElseInPlaceOfTheLogIsLeftAloneAndReportedOnce) {
  const auto outside = install.root() / "outside.txt";
  writeFile(outside, "not the log");
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<bool()> unchanged;
  } cases[] = {
      {"a named pipe", [&] { makeFifo(logFile()); },
       [&] { return std::filesystem::is_fifo(std::filesystem::symlink_status(logFile())); }},
      {"a link", [&] { std::filesystem::create_symlink(outside, logFile()); },
       [&] {
         return std::filesystem::is_symlink(logFile()) && readFile(outside) == "not the log";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.alerts.clear();
    controller = install.makeController(desktop);  // each run reports once
    c.make();
    ASSERT_TRUE(returnsWithoutAReader(logFile(), [&] {
      Access::appendToLog(app(), "one\n");
      Access::appendToLog(app(), "two\n");
    }));
    desktop.drainMainQueue();
    EXPECT_TRUE(c.unchanged());
    EXPECT_EQ(Access::appLog(app()), nullptr);
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro cannot write app.log");
    EXPECT_NE(desktop.alerts[0].alert.informativeText.find(logFile().string() + " is "),
              std::string::npos);
    std::filesystem::remove(logFile());
  }
  // Once it is a regular file again, the log goes on.
  Access::appendToLog(app(), "three\n");
  EXPECT_EQ(log(), "three\n");
}

// The relays of an ending run and a new one can write at the same moment.
TEST_F(AppLog, TwoWritersAtOnceNeverInterleaveInsideAChunk) {
  constexpr std::size_t sizeA = 70001, sizeB = 50003;
  constexpr int chunksEach = 150;
  auto writer = [&](char letter, std::size_t size) {
    const std::string chunk(size, letter);
    for (int i = 0; i < chunksEach; ++i) Access::appendToLog(app(), chunk);
  };
  std::thread a(writer, 'a', sizeA);
  std::thread b(writer, 'b', sizeB);
  a.join();
  b.join();

  const std::string written = log();
  ASSERT_EQ(written.size(), chunksEach * (sizeA + sizeB));
  // Whole chunks only: every run of one letter is a whole number of that writer's chunks.
  std::size_t runStart = 0;
  for (std::size_t i = 1; i <= written.size(); ++i) {
    if (i < written.size() && written[i] == written[runStart]) continue;
    const std::size_t length = i - runStart;
    const std::size_t size = written[runStart] == 'a' ? sizeA : sizeB;
    ASSERT_EQ(length % size, 0u) << "a chunk was split at offset " << runStart;
    runStart = i;
  }
}

}  // namespace
}  // namespace vessaro::testing
