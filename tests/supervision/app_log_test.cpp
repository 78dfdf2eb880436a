#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "supervision/app_log.h"
#include "supervision/supervision_fixture.h"
#include "support/special_files.h"
#include "support/unprivileged.h"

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

// Each log file, oldest first, as the letter its whole 10 MiB holds ('?' for anything else);
// places that hold no regular file are skipped.
std::string logLetters(const std::filesystem::path& dataDir) {
  std::string letters;
  for (int generation = 9; generation >= 0; --generation) {
    const auto file =
        dataDir / (generation == 0 ? "app.log" : "app.log." + std::to_string(generation));
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) continue;
    const std::string bytes = readFile(file);
    const bool whole =
        bytes.size() == logRotationSize && bytes.find_first_not_of(bytes[0]) == std::string::npos;
    letters += whole ? bytes[0] : '?';
  }
  return letters;
}

// Eight times the rotation size, one letter for each 10 MiB: seven rotations.
void writeEightLogsWorth(AppDelegate& controller) {
  for (char letter = 'a'; letter <= 'h'; ++letter) {
    Access::appendToLog(controller, std::string(logRotationSize, letter));
  }
}

// The rotation moves and removes only regular files. Anything else in one of the places is
// left alone and told once; the log goes past it, keeping one older file fewer, and stays
// bounded.
TEST_F(AppLog, APlaceTakenByAnythingButARegularFileIsPassedOverAndTheLogStaysBounded) {
  const struct {
    const char* what;
    int generation;
    std::function<void(const std::filesystem::path& place, const std::filesystem::path& outside)>
        plant;
    std::function<bool(const std::filesystem::path& place, const std::filesystem::path& outside)>
        unchanged;
    std::string kind;
  } cases[] = {
      {"a folder at app.log.4", 4,
       [](const auto& place, const auto&) {
         std::filesystem::create_directory(place);
         writeFile(place / "notes.txt", "mine\n");
       },
       [](const auto& place, const auto&) { return readFile(place / "notes.txt") == "mine\n"; },
       "a folder"},
      {"a named pipe at app.log.2", 2, [](const auto& place, const auto&) { makeFifo(place); },
       [](const auto& place, const auto&) {
         return std::filesystem::is_fifo(std::filesystem::symlink_status(place));
       },
       "a named pipe"},
      {"a link at app.log.5", 5,
       [](const auto& place, const auto& outside) {
         std::filesystem::create_symlink(outside, place);
       },
       [](const auto& place, const auto& outside) {
         return std::filesystem::read_symlink(place) == outside && readFile(outside) == "kept\n";
       },
       "a symbolic link"},
      {"a link at app.log.1", 1,
       [](const auto& place, const auto& outside) {
         std::filesystem::create_symlink(outside, place);
       },
       [](const auto& place, const auto& outside) {
         return std::filesystem::read_symlink(place) == outside && readFile(outside) == "kept\n";
       },
       "a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestInstall other;
    std::filesystem::create_directories(other.paths().dataDir);
    FakeDesktop desk;
    auto logging = other.makeController(desk);
    const auto place = other.paths().dataDir / ("app.log." + std::to_string(c.generation));
    const auto outside = other.root() / "outside.txt";
    writeFile(outside, "kept\n");
    c.plant(place, outside);

    // 80 MiB take a while under a sanitizer; a writer stuck on the pipe would take for ever.
    ASSERT_TRUE(returnsWithoutAReader(
        place, [&] { writeEightLogsWorth(*logging); }, std::chrono::minutes(2)));
    desk.drainMainQueue();
    EXPECT_TRUE(c.unchanged(place, outside));
    // The newest four older files and the current one, whole and in order.
    EXPECT_EQ(logLetters(other.paths().dataDir), "defgh");
    ASSERT_EQ(desk.alerts.size(), 1u);
    EXPECT_EQ(desk.alerts[0].alert.messageText,
              "Vessaro cannot use app.log." + std::to_string(c.generation));
    EXPECT_NE(desk.alerts[0].alert.informativeText.find(place.string() + " is " + c.kind),
              std::string::npos)
        << desk.alerts[0].alert.informativeText;
  }
}

// The unprivileged user can write in a data folder that is not theirs but cannot remove or
// move what they do not own there.
class AppLogOfAnotherUser : public AppLog {
 protected:
  AppLogOfAnotherUser() { ::chmod(install.root().c_str(), 0755); }
  // Runs the writing as the unprivileged user; answers the number of alerts and the first
  // one's title and text.
  int writeAsUnprivilegedUser(std::size_t chunks, const std::string& title,
                              const std::string& textPart) {
    return runAsUnprivilegedUser([&] {
      for (std::size_t i = 0; i < chunks; ++i) {
        Access::appendToLog(app(), std::string(logRotationSize, static_cast<char>('a' + i)));
      }
      desktop.drainMainQueue();
      if (desktop.alerts.size() != 1) return 10 + static_cast<int>(desktop.alerts.size());
      if (desktop.alerts[0].alert.messageText != title) return 2;
      if (desktop.alerts[0].alert.informativeText.find(textPart) == std::string::npos) return 3;
      return 0;
    });
  }
};

// An oldest file that will not go must not stop the rotation for good.
TEST_F(AppLogOfAnotherUser, AnOldestLogThatCannotBeRemovedIsPassedOverAndTold) {
  ::chmod(dataDir().c_str(), 01777);  // sticky: only a file's owner may remove it
  const auto oldest = dataDir() / "app.log.5";
  writeFile(oldest, "root's\n");
  EXPECT_EQ(writeAsUnprivilegedUser(8, "Vessaro cannot use app.log.5",
                                    "Cannot remove " + oldest.string() + ": "),
            0);
  EXPECT_EQ(readFile(oldest), "root's\n");
  EXPECT_EQ(logLetters(dataDir()), "?defgh");
}

// Where app.log cannot be moved at all, it is emptied: the log stays bounded, and that is told.
TEST_F(AppLogOfAnotherUser, ALogThatCannotBeMovedIsEmptiedSoThatItStaysBounded) {
  ::chmod(dataDir().c_str(), 0755);
  writeFile(logFile(), "");
  giveToUnprivilegedUser(logFile().c_str());
  EXPECT_EQ(writeAsUnprivilegedUser(3, "Vessaro cannot rotate app.log", "Permission denied"), 0);
  EXPECT_EQ(logLetters(dataDir()), "c");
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
