#include "supervision/app_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::testing {
namespace {

using namespace std::chrono_literals;

// An app.log in the data folder of a throw-away folder, with what it tells recorded in order.
struct LogInFolder {
  struct Problem {
    std::string name, title, text;
  };

  LogInFolder() { std::filesystem::create_directories(dataDir()); }

  std::filesystem::path dataDir() const { return dir.path() / "data"; }
  std::filesystem::path logFile() const { return dataDir() / "app.log"; }
  std::string log() const {
    return std::filesystem::exists(logFile()) ? readFile(logFile()) : std::string();
  }

  TempDir dir;
  mutable std::mutex mutex;  // the reports come on the writing threads
  std::vector<std::pair<std::string, std::string>> refused;
  std::vector<Problem> problems;
  AppLog appLog{
      logFile(),
      AppLog::Problems{[this](std::string name, std::string description) {
                         std::lock_guard lock(mutex);
                         refused.emplace_back(std::move(name), std::move(description));
                       },
                       [this](std::string name, std::string title, std::string text) {
                         std::lock_guard lock(mutex);
                         problems.push_back({std::move(name), std::move(title), std::move(text)});
                       }}};
};

class AppLogTest : public ::testing::Test, public LogInFolder {
 protected:
  void append(std::string_view chunk) { appLog.append(chunk); }
  std::filesystem::path root() const { return dir.path(); }
};

TEST_F(AppLogTest, TheFirstChunkCreatesTheLogOwnerOnly) {
  append("first chunk\n");
  EXPECT_EQ(log(), "first chunk\n");
  EXPECT_EQ(permissionBits(logFile()), 0600u);
  EXPECT_NE(appLog.openHandle(), nullptr);
}

TEST_F(AppLogTest, AnEarlierLogKeepsItsContentAndPermissions) {
  writeFile(logFile(), "from an earlier run\n");
  std::filesystem::permissions(logFile(), std::filesystem::perms(0640));

  append("this run\n");
  EXPECT_EQ(log(), "from an earlier run\nthis run\n");
  EXPECT_EQ(permissionBits(logFile()), 0640u);
}

TEST_F(AppLogTest, ChunksGoBackToBackAndByteForByte) {
  const std::vector<std::string> chunks = {"one\n", std::string("\0two", 4), "\xff\xfe\xc3",
                                           "\xa9 three", "\r\n"};
  std::string expected;
  for (const auto& chunk : chunks) {
    append(chunk);
    expected += chunk;
  }
  EXPECT_EQ(log(), expected);
  // Opened once and kept.
  const auto handle = appLog.openHandle();
  append("more\n");
  EXPECT_EQ(appLog.openHandle(), handle);
}

TEST_F(AppLogTest, AMissingDataDirectoryLosesChunksUntilItExists) {
  std::filesystem::remove_all(dataDir());
  append("lost\n");
  EXPECT_FALSE(std::filesystem::exists(dataDir()));  // the log never creates the folder
  EXPECT_EQ(appLog.openHandle(), nullptr);

  std::filesystem::create_directories(dataDir());
  append("kept\n");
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

TEST_F(AppLogTest, TheLogIsReopenedOnceItsNameMeansAnotherFile) {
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
    LogInFolder fresh;
    const auto file = fresh.logFile();
    fresh.appLog.append("one\n");
    c.change(file);
    passTheCheckInterval();
    fresh.appLog.append("two\n");
    EXPECT_EQ(readFile(file), c.before + "two\n");
    if (c.before.empty()) {
      EXPECT_EQ(permissionBits(file), 0600u);
    }
  }
}

TEST_F(AppLogTest, ADeletedDataFolderIsNotWrittenIntoAndTheLogComesBackWithIt) {
  append("one\n");
  std::filesystem::remove_all(dataDir());
  passTheCheckInterval();
  append("lost\n");
  EXPECT_EQ(appLog.openHandle(), nullptr);
  std::filesystem::create_directories(dataDir());
  append("two\n");
  EXPECT_EQ(log(), "two\n");
}

struct Planted {
  const char* name;
  std::function<void(const std::filesystem::path& log, const std::filesystem::path& target)> plant;
};

TEST_F(AppLogTest, NeverWritesThroughALinkOrIntoAnythingButARegularFile) {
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
    LogInFolder other;
    const auto target = other.dir.path() / "elsewhere.txt";
    writeFile(target, "untouched\n");
    const auto log = other.logFile();
    c.plant(log, target);

    other.appLog.append("chunk\n");  // returns: a FIFO does not block it
    EXPECT_EQ(other.appLog.openHandle(), nullptr);
    EXPECT_EQ(readFile(target), "untouched\n");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".missing"));
  }
}

TEST_F(AppLogTest, PastTenMebibytesTheLogRotatesAndKeepsFiveOlderFilesInOrder) {
  // Numbered chunks, so that order and completeness show.
  constexpr std::size_t chunkSize = 256 * 1024;
  constexpr std::size_t totalChunks = 7 * 40 + 3;  // seven files' worth and a little
  std::string stream;
  for (std::size_t i = 0; i < totalChunks; ++i) {
    std::string chunk = std::to_string(i) + ":";
    chunk.resize(chunkSize, static_cast<char>('a' + i % 26));
    append(chunk);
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

TEST_F(AppLogTest, ALogEmptiedWhileOpenGrowsFromItsNewEndWithoutAHole) {
  append("before the trim\n");
  std::filesystem::resize_file(logFile(), 0);
  append("after\n");
  EXPECT_EQ(log(), "after\n");
}

// A pipe in place of the log would block the relay (and with it the whole supervision) in
// open(); a link would send the output elsewhere. Either is left alone and reported once.
TEST(AppLog, SomethingElseInPlaceOfTheLogIsLeftAloneAndReportedOnce) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path& log, const std::filesystem::path& outside)>
        make;
    std::function<bool(const std::filesystem::path& log, const std::filesystem::path& outside)>
        unchanged;
  } cases[] = {
      {"a named pipe", [](const auto& log, const auto&) { makeFifo(log); },
       [](const auto& log, const auto&) {
         return std::filesystem::is_fifo(std::filesystem::symlink_status(log));
       }},
      {"a link",
       [](const auto& log, const auto& outside) { std::filesystem::create_symlink(outside, log); },
       [](const auto& log, const auto& outside) {
         return std::filesystem::is_symlink(log) && readFile(outside) == "not the log";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogInFolder run;  // each log reports once
    const auto outside = run.dir.path() / "outside.txt";
    writeFile(outside, "not the log");
    c.make(run.logFile(), outside);
    ASSERT_TRUE(returnsWithoutAReader(run.logFile(), [&] {
      run.appLog.append("one\n");
      run.appLog.append("two\n");
    }));
    EXPECT_TRUE(c.unchanged(run.logFile(), outside));
    EXPECT_EQ(run.appLog.openHandle(), nullptr);
    ASSERT_EQ(run.refused.size(), 1u);
    EXPECT_EQ(run.refused[0].first, "app.log");
    EXPECT_NE(run.refused[0].second.find(run.logFile().string() + " is "), std::string::npos)
        << run.refused[0].second;
    EXPECT_TRUE(run.problems.empty());

    // Once it is a regular file again, the log goes on.
    std::filesystem::remove(run.logFile());
    run.appLog.append("three\n");
    EXPECT_EQ(run.log(), "three\n");
  }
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
void writeEightLogsWorth(AppLog& log) {
  for (char letter = 'a'; letter <= 'h'; ++letter) log.append(std::string(logRotationSize, letter));
}

// Every report names `name`, with `title` and a text that holds `textPart`; nothing else is
// told. 0 when so, else what differs first (for a check in a forked child).
int toldOnlyAbout(const LogInFolder& log, const std::string& name, const std::string& title,
                  const std::string& textPart) {
  if (!log.refused.empty()) return 1;
  if (log.problems.empty()) return 2;
  for (const LogInFolder::Problem& problem : log.problems) {
    if (problem.name != name) return 3;
    if (problem.title != title) return 4;
    if (problem.text.find(textPart) == std::string::npos) return 5;
  }
  return 0;
}

// The rotation moves and removes only regular files. Anything else in one of the places is
// left alone and told (the same problem each time it is met); the log goes past it, keeping one
// older file fewer, and stays bounded.
TEST(AppLog, APlaceTakenByAnythingButARegularFileIsPassedOverAndTheLogStaysBounded) {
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
    LogInFolder other;
    const auto place = other.dataDir() / ("app.log." + std::to_string(c.generation));
    const auto outside = other.dir.path() / "outside.txt";
    writeFile(outside, "kept\n");
    c.plant(place, outside);

    // 80 MiB take a while under a sanitizer; a writer stuck on the pipe would take for ever.
    ASSERT_TRUE(returnsWithoutAReader(
        place, [&] { writeEightLogsWorth(other.appLog); }, std::chrono::minutes(2)));
    EXPECT_TRUE(c.unchanged(place, outside));
    // The newest four older files and the current one, whole and in order.
    EXPECT_EQ(logLetters(other.dataDir()), "defgh");
    const std::string name = "app.log." + std::to_string(c.generation);
    EXPECT_EQ(
        toldOnlyAbout(other, name, "Vessaro cannot use " + name, place.string() + " is " + c.kind),
        0);
  }
}

// The unprivileged user can write in a data folder that is not theirs but cannot remove or
// move what they do not own there.
class AppLogOfAnotherUser : public AppLogTest {
 protected:
  AppLogOfAnotherUser() { ::chmod(root().c_str(), 0755); }
  // Runs the writing as the unprivileged user; answers 0 when every report names `name`, with
  // `title` and a text that holds `textPart`.
  int writeAsUnprivilegedUser(std::size_t chunks, const std::string& name, const std::string& title,
                              const std::string& textPart) {
    return runAsUnprivilegedUser([&] {
      for (std::size_t i = 0; i < chunks; ++i) {
        append(std::string(logRotationSize, static_cast<char>('a' + i)));
      }
      return toldOnlyAbout(*this, name, title, textPart);
    });
  }
};

// An oldest file that will not go must not stop the rotation for good.
TEST_F(AppLogOfAnotherUser, AnOldestLogThatCannotBeRemovedIsPassedOverAndTold) {
  ::chmod(dataDir().c_str(), 01777);  // sticky: only a file's owner may remove it
  const auto oldest = dataDir() / "app.log.5";
  writeFile(oldest, "root's\n");
  EXPECT_EQ(writeAsUnprivilegedUser(8, "app.log.5", "Vessaro cannot use app.log.5",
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
  EXPECT_EQ(writeAsUnprivilegedUser(3, "app.log rotation", "Vessaro cannot rotate app.log",
                                    "Permission denied"),
            0);
  EXPECT_EQ(logLetters(dataDir()), "c");
}

// The relays of an ending run and a new one can write at the same moment.
TEST_F(AppLogTest, TwoWritersAtOnceNeverInterleaveInsideAChunk) {
  constexpr std::size_t sizeA = 70001, sizeB = 50003;
  constexpr int chunksEach = 150;
  auto writer = [&](char letter, std::size_t size) {
    const std::string chunk(size, letter);
    for (int i = 0; i < chunksEach; ++i) append(chunk);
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
