#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bounds.h"
#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

using AppLog = SupervisionTest;
using namespace std::chrono_literals;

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

// app.log and its older generations, oldest first, as one stream.
std::string allLogs(const std::filesystem::path& dataDir) {
  std::string bytes;
  for (int generation = 5; generation >= 0; --generation) {
    const auto file =
        dataDir / (generation == 0 ? "app.log" : "app.log." + std::to_string(generation));
    if (std::filesystem::exists(file)) bytes += readFile(file);
  }
  return bytes;
}

// Lets the log's name be looked at again.
void passTheCheckInterval() {
  std::this_thread::sleep_for(logCheckInterval + 100ms);
}

struct NameChange {
  const char* name;
  std::function<void(const std::filesystem::path& log)> change;
  std::string before;  // what the new app.log holds before the chunk
};

TEST_F(AppLog, TheLogIsReopenedOnceItsNameMeansAnotherFile) {
  const std::vector<NameChange> cases = {
      {"moved away",
       [](const auto& log) { std::filesystem::rename(log, log.parent_path() / "moved.log"); }, ""},
      {"deleted", [](const auto& log) { std::filesystem::remove(log); }, ""},
      {"replaced",
       [](const auto& log) {
         writeFile(log.parent_path() / "new.log", "another file\n");
         std::filesystem::rename(log.parent_path() / "new.log", log);
       },
       "another file\n"},
  };
  for (const NameChange& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstall fresh;
    std::filesystem::create_directories(fresh.paths().dataDir);
    FakeDesktop desktop;
    auto controller = fresh.makeController(desktop);
    const auto file = fresh.paths().dataDir / "app.log";
    Access::appendToLog(*controller, "one\n");
    c.change(file);
    passTheCheckInterval();
    Access::appendToLog(*controller, "two\n");
    EXPECT_EQ(readFile(file), c.before + "two\n");
    if (c.before.empty()) {
      EXPECT_EQ(permissionBits(file), 0600u);
    }
  }
}

TEST_F(AppLog, ADeletedDataFolderIsNotWrittenIntoAndTheLogComesBackWithIt) {
  Access::appendToLog(app(), "one\n");
  std::filesystem::remove_all(dataDir());
  passTheCheckInterval();
  Access::appendToLog(app(), "lost\n");
  EXPECT_EQ(Access::appLog(app()), nullptr);
  std::filesystem::create_directories(dataDir());
  Access::appendToLog(app(), "two\n");
  EXPECT_EQ(log(), "two\n");
}

struct Planted {
  const char* name;
  std::function<void(const std::filesystem::path& log, const std::filesystem::path& target)> plant;
};

TEST_F(AppLog, NeverWritesThroughALinkOrIntoAnythingButARegularFile) {
  const std::vector<Planted> cases = {
      {"a link to a file elsewhere",
       [](const auto& log, const auto& target) { std::filesystem::create_symlink(target, log); }},
      {"a dangling link",
       [](const auto& log, const auto& target) {
         std::filesystem::create_symlink(target.string() + ".missing", log);
       }},
      {"a FIFO", [](const auto& log, const auto&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
      {"a folder", [](const auto& log, const auto&) { std::filesystem::create_directory(log); }},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.name);
    TestInstall other;
    std::filesystem::create_directories(other.paths().dataDir);
    const auto target = other.root() / "elsewhere.txt";
    writeFile(target, "untouched\n");
    FakeDesktop desktop;
    auto controller = other.makeController(desktop);
    const auto log = other.paths().dataDir / "app.log";
    c.plant(log, target);

    Access::appendToLog(*controller, "chunk\n");  // returns: a FIFO does not block it
    EXPECT_EQ(Access::appLog(*controller), nullptr);
    EXPECT_EQ(readFile(target), "untouched\n");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".missing"));
  }
}

TEST_F(AppLog, PastTenMebibytesTheLogRotatesAndKeepsFiveOlderFilesInOrder) {
  // Numbered chunks, so that order and completeness show.
  constexpr std::size_t chunkSize = 256 * 1024;
  constexpr std::size_t totalChunks = 7 * 40 + 3;  // seven files' worth and a little
  std::string stream;
  for (std::size_t i = 0; i < totalChunks; ++i) {
    std::string chunk = std::to_string(i) + ":";
    chunk.resize(chunkSize, static_cast<char>('a' + i % 26));
    Access::appendToLog(app(), chunk);
    stream += chunk;
  }

  EXPECT_FALSE(std::filesystem::exists(dataDir() / "app.log.6"));
  for (int generation = 1; generation <= 5; ++generation) {
    const auto file = dataDir() / ("app.log." + std::to_string(generation));
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(std::filesystem::file_size(file), 10u * 1024 * 1024) << file;
  }
  EXPECT_EQ(permissionBits(logFile()), 0600u);
  // What is kept is the newest part of the output, whole and in order; what went is the
  // oldest files, whole.
  const std::string kept = allLogs(dataDir());
  ASSERT_LE(kept.size(), stream.size());
  EXPECT_EQ((stream.size() - kept.size()) % (10u * 1024 * 1024), 0u);
  EXPECT_TRUE(stream.compare(stream.size() - kept.size(), kept.size(), kept) == 0);
  EXPECT_EQ(log().size(), stream.size() - 7 * 10u * 1024 * 1024);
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

  const std::string written = allLogs(dataDir());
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
