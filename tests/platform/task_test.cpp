/*
 * Starts real child processes through Task and checks what they receive, what they report and what
 * remains after them. Most tests build a task with childTask or shellTask and pass it to run,
 * which joins both output streams in one pipe, launches, reads to the end and then waits for the
 * termination handler. Tests about handlers, process groups and lifetime launch by themselves,
 * because they must act while the child or its group still exists. Handlers run on a background
 * thread, so results reach the test through atomics or under a mutex. Checks for leftovers compare
 * thread, descriptor and child counts of the whole test process.
 */
#include "platform/task.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "support/file_handles.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/thread_baseline.h"

namespace vessaro::platform {
namespace {

using testing::childProcesses;
using testing::TempDir;
using testing::waitFor;

const std::filesystem::path kChild = VESSARO_PLATFORM_CHILD;

// The first argument picks what the helper program reports, such as "fds" or "env"; the task is
// configured but not launched.
std::shared_ptr<Task> childTask(std::vector<std::string> arguments) {
  auto task = Task::create();
  task->setExecutable(kChild);
  task->setArguments(std::move(arguments));
  return task;
}

// The script goes to the shell as one argument after -c, so the shell and not Task interprets its
// quotes, $ and &.
std::shared_ptr<Task> shellTask(const std::string& script) {
  auto task = Task::create();
  task->setExecutable("/bin/sh");
  task->setArguments({"-c", script});
  return task;
}

// After a failed launch, status stays -1 and output stays empty, so callers check launched first.
struct Outcome {
  Result<void> launched;
  int status = -1;
  Bytes output;
};

// Launches with one pipe for both streams and waits for the end of the output and the child.
Outcome run(const std::shared_ptr<Task>& task) {
  auto pipe = Pipe::create();
  task->setStandardOutput(pipe);
  task->setStandardError(pipe);
  // The handler shares ownership of the flag because it runs on another thread and could still
  // fire after this function has given up waiting and returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  task->setTerminationHandler([ended](Task&) { *ended = true; });
  Outcome outcome;
  outcome.launched = task->launch();
  if (!outcome.launched) return outcome;
  // Output is read before waiting for the end: a child that fills the pipe blocks until someone
  // reads, and would never end if this waited first.
  outcome.output = testing::readToEnd(pipe->fileHandleForReading());
  // The end of the output does not mean that the child has been reaped, so the status is read only
  // once the handler has run.
  EXPECT_TRUE(waitFor([&] { return ended->load(); }));
  outcome.status = task->terminationStatus();
  return outcome;
}

// A NUL ends an element rather than separating two, so empty elements survive: "a", NUL, NUL, "b",
// NUL gives "a", "" and "b". Bytes after the last NUL are dropped.
std::vector<std::string> splitAtNul(const Bytes& bytes) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (auto end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool isChild(int pid) {
  const auto children = childProcesses();
  return std::any_of(children.begin(), children.end(), [&](auto& c) { return c.pid == pid; });
}

TEST(TaskLaunch, ErrorsNameTheFileOrFolderAtFault) {
  TempDir dir;
  testing::writeFile(dir.path() / "plain", "not a program");
  // This file is executable and "plain" is not, so it gets past the permission check and fails on
  // its contents instead.
  testing::writeExecutable(dir.path() / "garbage", std::string("\x7f\x01\x02\x03garbage", 11));
  struct Case {
    const char* name;
    std::filesystem::path executable;
    std::filesystem::path directory;
    std::string names;   // the path the description must hold
    std::string reason;  // and the system's reason
  };
  const std::vector<Case> cases = {
      {"missing executable", dir.path() / "node/bin/node", "",
       (dir.path() / "node/bin/node").string(), "No such file or directory"},
      {"not executable", dir.path() / "plain", "", (dir.path() / "plain").string(),
       "Permission denied"},
      {"a folder", dir.path(), "", dir.path().string(), "Is a directory"},
      {"not a program the system can run", dir.path() / "garbage", "",
       (dir.path() / "garbage").string(), "Exec format error"},
      {"missing working folder", kChild, dir.path() / "nowhere", (dir.path() / "nowhere").string(),
       "No such file or directory"},
      {"working folder is a file", kChild, dir.path() / "plain", (dir.path() / "plain").string(),
       "Not a directory"},
      {"no executable at all", "", "", "Cannot start a program", "none was given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = Task::create();
    task->setExecutable(c.executable);
    task->setArguments({"exit", "0"});
    // The folder is set only where the row has one, so the other rows fail because of the
    // executable alone.
    if (!c.directory.empty()) task->setCurrentDirectory(c.directory);
    auto pipe = Pipe::create();
    task->setStandardOutput(pipe);
    const auto failure = task->launch();
    ASSERT_FALSE(failure);
    EXPECT_NE(failure.error().description.find(c.names), std::string::npos)
        << failure.error().description;
    EXPECT_NE(failure.error().description.find(c.reason), std::string::npos)
        << failure.error().description;
    EXPECT_FALSE(task->isRunning());
    EXPECT_EQ(task->processIdentifier(), 0);
    // To the system's kill, process group 0 means the caller's own group. A task without a child
    // must therefore refuse, and not pass on its identifier of 0.
    EXPECT_FALSE(task->signalProcessGroup(Signal::kill));
    // The program's copy of the writing end is gone: the reader is not left waiting.
    EXPECT_EQ(pipe->fileHandleForWriting(), nullptr);
    EXPECT_EQ(testing::readToEnd(pipe->fileHandleForReading()), "");
  }
  // A child that could not run its executable has been reaped by the launch.
  EXPECT_TRUE(childProcesses().empty());
}

// Pipe::create returns an object even when the system refuses the pipe. The object keeps the
// reason, and launch reports it later.
TEST(TaskLaunch, PipeTheSystemRefusedIsReportedByTheLaunch) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // No descriptor can be made once the limit is the lowest free number.
  const int lowestFree = ::dup(0);
  // dup takes the lowest free number, and the limit is one more than the highest number allowed.
  // If dup gives 3, a limit of 3 permits 0 to 2, which are all in use.
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit tight = original;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  auto pipe = Pipe::create();
  // The limit goes back before the launch, so the error reported there can only be the one the
  // pipe kept.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

  ASSERT_FALSE(pipe->valid());
  auto task = childTask({"exit", "0"});
  task->setStandardOutput(pipe);
  const auto failure = task->launch();
  ASSERT_FALSE(failure);
  EXPECT_EQ(failure.error().description, "Cannot create a pipe: Too many open files");
  EXPECT_FALSE(task->isRunning());
}

// A task cannot be used again even when its first child has ended normally, and the refusal names
// the executable.
TEST(TaskLaunch, LaunchesOnlyOnce) {
  auto task = childTask({"exit", "0"});
  ASSERT_TRUE(run(task).launched);
  const auto again = task->launch();
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().description.find(kChild.string()), std::string::npos);
}

// A child ended by a signal reports 128 plus the signal's number, as shells do: 143 for SIGTERM
// (15) and 137 for SIGKILL (9). In the scripts $$ is the shell's own process, so the direct child
// is the one that dies.
TEST(TaskStatus, ExitCodesAndSignals) {
  struct Case {
    std::shared_ptr<Task> task;
    int status;
  };
  const std::vector<Case> cases = {
      {childTask({"exit", "0"}), 0},
      {childTask({"exit", "3"}), 3},
      {shellTask("kill -TERM $$"), 128 + SIGTERM},
      {shellTask("kill -KILL $$"), 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const Outcome outcome = run(c.task);
    ASSERT_TRUE(outcome.launched);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_FALSE(c.task->isRunning());
  }
}

// The order holds because both streams write into the same pipe; two pipes would lose the order
// between them.
TEST(TaskOutput, BothStreamsArriveInOnePipeInTheOrderWritten) {
  const Outcome outcome = run(shellTask("printf 'out '; printf 'err ' >&2; printf 'out again'"));
  ASSERT_TRUE(outcome.launched);
  EXPECT_EQ(outcome.output, "out err out again");
}

// The values before a launch are fixed: status -1, identifier 0 and no group to signal.
TEST(TaskStatus, BeforeLaunch) {
  auto task = childTask({"exit", "0"});
  EXPECT_FALSE(task->isRunning());
  EXPECT_EQ(task->terminationStatus(), -1);
  EXPECT_EQ(task->processIdentifier(), 0);
  EXPECT_FALSE(task->signalProcessGroup(Signal::terminate));
}

TEST(TaskTermination, HandlerRunsOnceOnABackgroundThreadAfterTheChildWasReaped) {
  auto task = shellTask("exit 5");
  std::mutex mutex;
  int calls = 0;
  std::thread::id thread;
  bool runningInHandler = true;
  bool childInHandler = true;
  int statusInHandler = -1;
  task->setTerminationHandler([&](Task& ended) {
    // The waiter's thread writes these plain variables while the test polls calls, so both sides
    // take the mutex.
    std::lock_guard lock(mutex);
    ++calls;
    thread = std::this_thread::get_id();
    // The task is asked from inside its own handler: it must already count as ended and have its
    // final status by then.
    runningInHandler = ended.isRunning();
    statusInHandler = ended.terminationStatus();
    childInHandler = isChild(ended.processIdentifier());
  });
  ASSERT_TRUE(task->launch());
  EXPECT_GT(task->processIdentifier(), 1);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard lock(mutex);
    return calls > 0;
  }));
  // The waiter ends once the handler has returned; no second call can come after that.
  task.reset();
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, 1);
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_FALSE(runningInHandler);
  EXPECT_EQ(statusInHandler, 5);
  EXPECT_FALSE(childInHandler);  // reaped before the handler: no zombie left behind
}

// With no handler set and the caller's reference dropped, the waiter alone must reap the child,
// and its thread must then end too.
TEST(TaskTermination, ChildThatNobodyHoldsOrWatchesIsReaped) {
  const int threadsBefore = testing::baselineThreadCount();
  auto task = shellTask("exit 0");
  ASSERT_TRUE(task->launch());
  // The identifier is copied now because the task is out of reach after the reset.
  const int pid = task->processIdentifier();
  task.reset();  // the waiter now holds the last reference
  EXPECT_TRUE(waitFor([&] { return !isChild(pid); }));
  EXPECT_TRUE(waitFor([&] { return testing::threadCount() <= threadsBefore; }));
}

TEST(TaskChild, SeesOnlyTheStandardDescriptors) {
  // A descriptor opened without close-on-exec, as a careless library might.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // The descriptor stays open across the launch. If it were passed on, its number would appear
  // after "0 1 2".
  const Outcome outcome = run(childTask({"fds"}));
  ::close(leaked);
  ASSERT_TRUE(outcome.launched);
  EXPECT_EQ(outcome.output, "0 1 2");
}

TEST(TaskChild, ArgumentsFolderAndEnvironmentArriveExactly) {
  TempDir dir;
  // A shell would split, expand or drop several of these, so their exact arrival shows that no
  // shell stands in between. The first one also selects the helper's mode.
  const std::vector<std::string> arguments = {
      "argv", "two words", "with \"quotes\" and 'apostrophes'", "", "$HOME", "*", "a\\b", "né"};
  const Outcome argv = run(childTask(arguments));
  ASSERT_TRUE(argv.launched);
  // The program's own path arrives as argv[0], ahead of the arguments that were set.
  std::vector<std::string> expected = {kChild.string()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(splitAtNul(argv.output), expected);

  auto inFolder = childTask({"cwd"});
  inFolder->setCurrentDirectory(dir.path());
  const Outcome cwd = run(inFolder);
  ASSERT_TRUE(cwd.launched);
  // getcwd gives a path without symbolic links, so the expected path is resolved the same way.
  EXPECT_EQ(cwd.output, std::filesystem::canonical(dir.path()).string());

  const Environment environment = {
      {"PATH", "/usr/bin:/bin"}, {"WITH SPACE", "x y"}, {"EMPTY", ""}, {"EQUALS", "a=b"}};
  auto withEnvironment = childTask({"env"});
  withEnvironment->setEnvironment(environment);
  const Outcome env = run(withEnvironment);
  ASSERT_TRUE(env.launched);
  const auto entries = splitAtNul(env.output);
  // The whole set is compared, so a given environment must replace the inherited one and not add
  // to it. Order does not matter.
  EXPECT_EQ(
      std::set<std::string>(entries.begin(), entries.end()),
      (std::set<std::string>{"PATH=/usr/bin:/bin", "WITH SPACE=x y", "EMPTY=", "EQUALS=a=b"}));
}

TEST(TaskChild, WithoutAnEnvironmentInheritsTheProgramsOwn) {
  const Outcome env = run(childTask({"env"}));
  ASSERT_TRUE(env.launched);
  Environment seen;
  for (const auto& entry : splitAtNul(env.output)) {
    // Only the first equals sign ends the name, so a value such as a=b stays whole.
    const auto equals = entry.find('=');
    seen.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  EXPECT_EQ(seen, currentEnvironment());
  EXPECT_FALSE(currentEnvironment().empty());
}

TEST(TaskChild, RunsInAProcessGroupOfItsOwn) {
  auto task = childTask({"group"});
  const Outcome outcome = run(task);
  ASSERT_TRUE(outcome.launched);
  // A group leader's process number equals its group number, so the child must print the same
  // number twice. The identifier is still available after the child has ended.
  const std::string expected = std::to_string(task->processIdentifier());
  EXPECT_EQ(outcome.output, expected + " " + expected);
  EXPECT_NE(task->processIdentifier(), static_cast<int>(::getpgrp()));
  EXPECT_EQ(currentProcessId(), static_cast<int>(::getpid()));
}

TEST(TaskChild, StartsWithNoSignalBlockedOrIgnored) {
  // The program ignores and blocks signals for its own use; none of that may reach a child.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

  // Ignored signals and the signal mask survive an exec, so the launch has to reset both for the
  // child.
  const Outcome outcome = run(childTask({"signals"}));

  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::sigaction(SIGTERM, &previous, nullptr);
  // The test process has its own signal settings back before this first assertion that could leave
  // the test early.
  ASSERT_TRUE(outcome.launched);
  // Each mask is 64 bits in hexadecimal, with signal n at bit n - 1. An inherited ignored SIGTERM
  // (15) would show as 0000000000004000 in SigIgn.
  EXPECT_EQ(outcome.output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// The shell exits at once, while its background sleep stays in the same group and keeps the pipe
// open. The group outlives its leader, so signalling must still work when isRunning is already
// false.
TEST(TaskGroup, SignalReachesAGrandchildHoldingThePipeAfterTheLeaderEnded) {
  auto task = shellTask("sleep 1000 & echo started; exit 0");
  auto pipe = Pipe::create();
  task->setStandardOutput(pipe);
  task->setStandardError(pipe);
  ASSERT_TRUE(task->launch());
  ASSERT_TRUE(waitFor([&] { return !task->isRunning(); }));
  EXPECT_EQ(task->terminationStatus(), 0);
  FileHandle& reading = pipe->fileHandleForReading();
  bool atEnd = false;
  Bytes output;
  // The text may arrive in pieces, so each read is appended until the whole line is there.
  ASSERT_TRUE(waitFor([&] {
    output += reading.readAvailableNow(1024, atEnd);
    return output == "started\n";
  }));
  EXPECT_FALSE(atEnd);  // the grandchild still holds the writing end

  EXPECT_TRUE(task->signalProcessGroup(Signal::kill));
  EXPECT_EQ(testing::readToEnd(reading), "");  // returns: the grandchild has gone
}

// Once the only member has been reaped the group no longer exists, and the call reports that by
// returning false.
TEST(TaskGroup, NothingToSignalOnceTheGroupHasGone) {
  auto task = childTask({"exit", "0"});
  ASSERT_TRUE(run(task).launched);
  EXPECT_FALSE(task->signalProcessGroup(Signal::terminate));
}

TEST(TaskGroup, TerminateEndsARunningChild) {
  // exec puts sleep in the shell's place, so the task's direct child is the process that ends by
  // the signal and sets the status, 143.
  auto task = shellTask("exec sleep 1000");
  auto ended = std::make_shared<std::atomic<bool>>(false);
  task->setTerminationHandler([ended](Task&) { *ended = true; });
  ASSERT_TRUE(task->launch());
  EXPECT_TRUE(task->isRunning());
  EXPECT_TRUE(task->signalProcessGroup(Signal::terminate));
  ASSERT_TRUE(waitFor([&] { return ended->load(); }));
  EXPECT_EQ(task->terminationStatus(), 128 + SIGTERM);
}

TEST(TaskResources, ManyLaunchesLeaveNoDescriptorsThreadsOrChildren) {
  const int descriptorsBefore = testing::openDescriptorCount();
  const int threadsBefore = testing::baselineThreadCount();
  {
    std::vector<std::shared_ptr<Task>> tasks;
    std::vector<std::shared_ptr<Pipe>> pipes;
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto ends = std::make_shared<std::atomic<int>>(0);  // relays that read the end
    for (int i = 0; i < 100; ++i) {
      // Statuses run 0, 1, 2, 3 and over again, so results swapped between neighbouring tasks
      // would show; task 6 must report 2.
      auto task = childTask({"exit", std::to_string(i % 4)});
      auto pipe = Pipe::create();
      task->setStandardOutput(pipe);
      task->setStandardError(pipe);
      // An empty read marks the end of the stream, so each relay adds to ends when its child's
      // output is finished.
      pipe->fileHandleForReading().setReadabilityHandler([ends](FileHandle& handle) {
        if (handle.availableData().empty()) ++*ends;
      });
      task->setTerminationHandler([ended](Task&) { ++*ended; });
      ASSERT_TRUE(task->launch());
      tasks.push_back(task);
      pipes.push_back(pipe);
    }
    // Both counts are awaited because a child's end and the end of its output are noticed
    // separately and in either order.
    ASSERT_TRUE(waitFor([&] { return ended->load() == 100 && ends->load() == 100; },
                        std::chrono::seconds(60)));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(tasks[i]->terminationStatus(), i % 4);
  }
  // Threads may still be finishing after their last callback, so this count is polled while the
  // two below are checked once.
  EXPECT_TRUE(waitFor([&] { return testing::threadCount() <= threadsBefore; }))
      << testing::threadCount() << " threads, " << threadsBefore << " before";
  EXPECT_LE(testing::openDescriptorCount(), descriptorsBefore);
  EXPECT_TRUE(childProcesses().empty());
}

}  // namespace
}  // namespace vessaro::platform
