/*
 * Starts the built vessaro program as separate processes and judges it by exit status, printed
 * text and the files it leaves or doesn't leave. The fixture gives each test its own temporary
 * folder and passes it on through environment variables, so copies started in one test meet over
 * the same socket and data folder while other tests stay apart. A typical test starts a first
 * copy, waits for a file that shows it is up, runs further copies or a --quit against it, then
 * checks how everyone ended. The tests are compiled just when VESSARO_PROGRAM, the path of the
 * built program, is defined.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QFile>

#include "qt_test_support.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#ifdef VESSARO_PROGRAM

namespace vessaro {
namespace {

namespace fs = std::filesystem;
using testing::HelperProcess;

// The vessaro program as built, with its own runtime and data folders.
class ProgramTest : public ::testing::Test {
 protected:
  // The folder members are already set when this body runs. Replacing the permissions gives mode
  // 0700, which the XDG rules demand of a runtime folder.
  ProgramTest() {
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
  }
  // Returned by value, so a test can change its copy before starting a program. The bus address
  // leads to no socket, which keeps the programs off the session bus of whoever runs the tests.
  std::map<QString, QString> environment() const {
    return {{"XDG_RUNTIME_DIR", QString::fromStdString(runtime.string())},
            {"XDG_DATA_HOME", QString::fromStdString((temp.path() / "data").string())},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
  }
  // The order of these three members matters: runtime is built from temp, and socket from runtime.
  // For user id 1000 the socket's name is vessaro-1000.sock.
  testing::TempDir temp;
  fs::path runtime = temp.path() / "runtime";
  fs::path socket = runtime / ("vessaro-" + std::to_string(::getuid()) + ".sock");
};

TEST_F(ProgramTest, ASecondLaunchHandsOverAndTheFirstEndsOnSigtermLeavingNoSocket) {
  HelperProcess first("", environment(), VESSARO_PROGRAM);
  // Until the socket exists a second launch has nobody to hand over to and could become the first
  // copy itself.
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(60)))
      << first.errors().toStdString();

  HelperProcess second("", environment(), VESSARO_PROGRAM);
  // Ending by itself with status 0 is the sign of a handover; a launch that became a running copy
  // would not finish here.
  EXPECT_EQ(second.finish(), 0) << second.errors().toStdString();

  first.terminate();
  EXPECT_EQ(first.finish(), 0) << first.errors().toStdString();
  EXPECT_FALSE(fs::exists(socket));
}

// The XDG rules call a relative base folder invalid and tell programs to ignore it. The program
// must then use .local/share under HOME and leave nothing in the folder it was started from.
TEST_F(ProgramTest, ARelativeDataHomeIsIgnoredForTheHomesDefault) {
  const fs::path start = temp.path() / "start";
  const fs::path home = temp.path() / "home";
  fs::create_directories(start);
  fs::create_directories(home);
  auto settings = environment();
  settings["XDG_DATA_HOME"] = "relative-data";
  settings["HOME"] = QString::fromStdString(home.string());
  // The last argument is the working folder, the place where "relative-data" would appear if the
  // setting were followed.
  HelperProcess program("", settings, VESSARO_PROGRAM, {}, HelperProcess::User::same,
                        QString::fromStdString(start.string()));
  const fs::path expected = home / ".local" / "share" / "Vessaro";
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(expected); }, std::chrono::seconds(60)))
      << program.errors().toStdString();
  program.terminate();
  EXPECT_EQ(program.finish(), 0) << program.errors().toStdString();
  EXPECT_FALSE(fs::exists(start / "relative-data"));
}

TEST_F(ProgramTest, WithoutItsResourceFolderItSaysWhyAndEnds) {
  fs::create_directories(temp.path() / "bin");
  // Copies the executable alone into an otherwise empty prefix, so no resource folder lies beside
  // it.
  fs::copy_file(VESSARO_PROGRAM, temp.path() / "bin" / "vessaro");
  HelperProcess alone("", environment(),
                      QString::fromStdString((temp.path() / "bin" / "vessaro").string()));
  EXPECT_EQ(alone.finish(), 1);
  EXPECT_EQ(alone.errors().toStdString(),
            "Vessaro cannot start: its resource folder is missing from the installation.\n");
  EXPECT_FALSE(fs::exists(socket));
}

// An installation, resource folder and all, under a path that is not UTF-8; started through a
// link with a UTF-8 name, since the system resolves that to the true path.
TEST_F(ProgramTest, AnInstallationPathThatIsNotUtf8IsTheReasonGivenForNotStarting) {
  // The byte E9 would open a three-byte sequence in UTF-8, and the plain "s" after it can't
  // continue one, so the name isn't valid text. The escape ends before that "s" because it is no
  // hexadecimal digit.
  const fs::path prefix = temp.path() / "show\xe9s";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share");
  // Two steps up from the program, so /x/bin/vessaro gives /x. Its resource folder is linked into
  // the new prefix so that a missing folder can't be the reason for the refusal.
  const fs::path built = fs::path(VESSARO_PROGRAM).parent_path().parent_path();
  fs::create_directory_symlink(built / "share" / "vessaro", prefix / "share" / "vessaro");
  fs::copy_file(VESSARO_PROGRAM, prefix / "bin" / "vessaro");
  fs::create_symlink(prefix / "bin" / "vessaro", temp.path() / "vessaro");
  HelperProcess alone("", environment(),
                      QString::fromStdString((temp.path() / "vessaro").string()));
  EXPECT_EQ(alone.finish(), 1);
  // The message names the true path and not the link, with the invalid byte shown as the
  // replacement character U+FFFD.
  EXPECT_EQ(alone.errors().toStdString(),
            "Vessaro cannot start: the path of its installation, " + temp.path().string() +
                "/show\ufffds/bin/vessaro, is not UTF-8 text, which the desktop's libraries "
                "cannot use. Install Vessaro in a folder whose path is UTF-8 text.\n");
  EXPECT_FALSE(fs::exists(temp.path() / "data"));
}

TEST_F(ProgramTest, TheCommandLineAnswersWithoutADisplayAndStartsNothing) {
  struct Case {
    QStringList arguments;
    int status;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {{"--version"}, 0, "Vessaro " VESSARO_VERSION "\n", ""},
      {{"--bogus"}, 2, "", "vessaro: unknown option '--bogus' (see vessaro --help)\n"},
      {{"--quit", "now"}, 2, "", "vessaro: unexpected argument 'now' (see vessaro --help)\n"},
      // Nothing runs here, and no socket is made by asking.
      {{"--quit"}, 3, "", "Vessaro is not running.\n"},
  };
  // A display that cannot be reached: a program that made its application object would end
  // with Qt's own complaint instead.
  auto noDisplay = environment();
  // A map's insert leaves existing keys alone. It works here because environment() sets none of
  // these three; changing a key that is already there takes an assignment.
  noDisplay.insert({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  for (const auto& [arguments, status, output, errors] : cases) {
    const auto shown = arguments.join(' ').toStdString();
    HelperProcess run("", noDisplay, VESSARO_PROGRAM, arguments);
    EXPECT_EQ(run.finish(), status) << shown;
    EXPECT_EQ(run.output().toStdString(), output) << shown;
    EXPECT_EQ(run.errors().toStdString(), errors) << shown;
  }
  HelperProcess help("", noDisplay, VESSARO_PROGRAM, {"--help"});
  EXPECT_EQ(help.finish(), 0);
  EXPECT_TRUE(help.output().startsWith("Usage: vessaro ")) << help.output().toStdString();
  // Checked after all the runs, so a socket or data folder made by any of them fails the test.
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(fs::exists(temp.path() / "data"));
}

// Connections that wait in the queue of a listening socket, never accepted while its program
// is stopped. Closed when they go.
class QueuedConnections {
 public:
  ~QueuedConnections() { closeAll(); }
  // Connects until the kernel refuses more; true when the queue is full.
  bool fill(const fs::path& socket) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy leaves the last byte alone, so the path stays
    // terminated. It has to fit in sun_path, which is why the socket's folder should be short.
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    for (int i = 0; i < 4096; ++i) {
      // Non-blocking is what makes a full queue visible: connect then fails with EAGAIN, where a
      // blocking socket would wait.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        fds_.push_back(fd);
        continue;
      }
      // Read before close, which may change errno. Another error, such as a missing socket, is
      // reported as false and not as a full queue.
      const bool full = errno == EAGAIN;
      ::close(fd);
      return full;
    }
    return false;
  }
  void closeAll() {
    for (int fd : fds_) ::close(fd);
    // Emptying the list lets the destructor call closeAll again without closing descriptor numbers
    // that may have been reused since.
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

// The running copy, stopped as by SIGSTOP (a debugger, a frozen session), and continued when
// the test ends.
class Stopped {
 public:
  // Needs the id of a process that has started, since kill treats 0 as the caller's own process
  // group.
  explicit Stopped(qint64 pid) : pid_(static_cast<pid_t>(pid)) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { resume(); }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    // Clearing the id makes a second call do nothing, so a test may resume early and the
    // destructor still runs harmlessly.
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// While the running copy is stopped, both a quit and a new launch have to end by themselves and
// name the process in the way, first with room in its queue and then with none. Status 4 is the
// quit's answer when the copy doesn't respond, and status 1 the launch's.
TEST_F(ProgramTest, AStoppedCopyIsNamedWithinABoundAndNeverJoinedByASecondCopy) {
  HelperProcess first("", environment(), VESSARO_PROGRAM);
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(60)))
      << first.errors().toStdString();
  const std::string named = "Vessaro (process " + std::to_string(first.processId()) + ")";
  // Declared after first and so destroyed before it. If an ASSERT leaves the test early, the
  // program is continued before its helper is cleaned up.
  Stopped stopped(first.processId());

  // Connected, but no answer comes.
  HelperProcess quit("", environment(), VESSARO_PROGRAM, {"--quit"});
  EXPECT_EQ(quit.finish(), 4);
  EXPECT_NE(quit.errors().toStdString().find(named), std::string::npos);

  // Its queue of connections is full: a connect would wait for ever.
  QueuedConnections queue;
  ASSERT_TRUE(queue.fill(socket));
  HelperProcess blockedQuit("", environment(), VESSARO_PROGRAM, {"--quit"});
  EXPECT_EQ(blockedQuit.finish(), 4);
  EXPECT_NE(blockedQuit.errors().toStdString().find(named), std::string::npos);
  HelperProcess launch("", environment(), VESSARO_PROGRAM);
  EXPECT_EQ(launch.finish(), 1) << "a second copy runs";
  const std::string said = launch.errors().toStdString();
  EXPECT_NE(said.find(named), std::string::npos) << said;
  EXPECT_NE(said.find("does not start"), std::string::npos) << said;

  // Once it runs again, it is still the one copy, and none of the requests above was acted on.
  queue.closeAll();
  stopped.resume();
  HelperProcess again("", environment(), VESSARO_PROGRAM);
  EXPECT_EQ(again.finish(), 0) << again.errors().toStdString();
  first.terminate();
  EXPECT_EQ(first.finish(), 0) << first.errors().toStdString();
}

// A quit request left in the queue by a caller that has ended must not take effect once the
// program runs again. A quit from a caller that still waits must work as usual, which the end of
// the test confirms.
TEST_F(ProgramTest, AQuitWhoseCallerHasGoneIsNotActedOn) {
  HelperProcess first("", environment(), VESSARO_PROGRAM);
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(60)))
      << first.errors().toStdString();
  {
    // The braces limit the stop: leaving them continues the program, after both callers have
    // ended.
    Stopped stopped(first.processId());
    // One caller is given up on after 3 s, as `timeout 3 vessaro --quit` does; the other ends
    // by its own bound.
    HelperProcess abandoned("", environment(), VESSARO_PROGRAM, {"--quit"});
    HelperProcess patient("", environment(), VESSARO_PROGRAM, {"--quit"});
    if (!abandoned.endsWithin(3000)) abandoned.kill();
    EXPECT_EQ(patient.finish(), 4) << patient.errors().toStdString();
  }
  // Continued: it reads both requests, finds their callers gone and keeps running.
  HelperProcess launch("", environment(), VESSARO_PROGRAM);
  // The handover succeeds, so the first copy is serving requests again after its stop.
  EXPECT_EQ(launch.finish(), 0) << launch.errors().toStdString();
  // Here the wait is meant to run out. A passing test spends the full ten seconds, which gives the
  // program time to act wrongly on the old requests.
  EXPECT_FALSE(testing::waitFor([&] { return !fs::exists(socket); }, std::chrono::seconds(10)))
      << "the running copy quit";
  HelperProcess quit("", environment(), VESSARO_PROGRAM, {"--quit"});
  EXPECT_EQ(quit.finish(), 0) << quit.errors().toStdString();
  EXPECT_EQ(first.finish(), 0);
}

TEST_F(ProgramTest, AnotherUsersFolderInTheSharedTemporaryFolderDoesNotBreakTheSingleInstance) {
  // What another user can do first: make the folder a copy would fall back to in /tmp.
  const fs::path squatted = "/tmp/vessaro-" + std::to_string(::getuid());
  // symlink_status doesn't follow links, so even a dangling link at this path counts as existing.
  // Skipping leaves alone something the test didn't make.
  if (fs::exists(fs::symlink_status(squatted))) GTEST_SKIP() << squatted << " exists already";
  ASSERT_EQ(testing::runAsUnprivilegedUser([&] { return ::mkdir(squatted.c_str(), 0700); }), 0);
  // Removes the folder however the test is left, including through a failed ASSERT. It is declared
  // before the processes, so they are gone by the time it runs.
  struct Removed {
    fs::path folder;
    ~Removed() { fs::remove(folder); }
  } removed{squatted};

  const fs::path home = temp.path() / "home";
  fs::create_directories(home);
  auto settings = environment();
  settings["XDG_RUNTIME_DIR"] = "";
  settings["XDG_CACHE_HOME"] = "";
  settings["HOME"] = QString::fromStdString(home.string());
  const fs::path dataDir = temp.path() / "data" / "Vessaro";

  HelperProcess first("", settings, VESSARO_PROGRAM);
  // These settings move the socket away from the fixture's path, so the data folder serves as the
  // sign that the first copy is starting.
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(dataDir); }, std::chrono::seconds(60)))
      << first.errors().toStdString();
  HelperProcess second("", settings, VESSARO_PROGRAM);
  // A single instance has to hold without the usual runtime folder: the second launch must still
  // find the first copy, and so must the quit after it.
  EXPECT_EQ(second.finish(), 0) << "two copies run: " << second.errors().toStdString();
  HelperProcess quit("", settings, VESSARO_PROGRAM, {"--quit"});
  EXPECT_EQ(quit.finish(), 0) << quit.errors().toStdString();
  EXPECT_EQ(first.finish(), 0) << first.errors().toStdString();
}

TEST_F(ProgramTest, WithoutADisplayItSaysWhatToSetAndWritesNothing) {
  struct Case {
    const char* name;
    std::map<QString, QString> display;
    bool oneLine;       // Qt may explain a display that cannot be opened in lines of its own first
    const char* named;  // how the line names the display variables, when it names them
  };
  const Case cases[] = {
      {"none named", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true, ""},
      {"X11 asked for, none named",
       {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       true,
       ""},
      {"an X display that is not there",
       {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", ""}},
       false,
       "(DISPLAY=:97, WAYLAND_DISPLAY unset)"},
      {"a Wayland display that is not there",
       {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", "vessaro-none"}},
       false,
       "(DISPLAY unset, WAYLAND_DISPLAY=vessaro-none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = environment();
    // Assignment replaces a value that environment() may already have set, which insert would not
    // do.
    for (const auto& [name, value] : c.display) settings[name] = value;
    HelperProcess run("", settings, VESSARO_PROGRAM);
    EXPECT_EQ(run.finish(), 1);
    // Dropping empty parts keeps the final newline from adding an empty last line, so last() below
    // is the program's own message.
    const QStringList lines = run.errors().split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    if (c.oneLine) {
      EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    }
    const std::string said = lines.last().toStdString();
    EXPECT_TRUE(said.starts_with("Vessaro cannot start: ")) << said;
    EXPECT_NE(said.find("set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland)"), std::string::npos)
        << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    // The folders are shared by all cases, so something left behind by one case fails here before
    // the next begins.
    EXPECT_FALSE(fs::exists(temp.path() / "data"));
    EXPECT_FALSE(fs::exists(socket));
  }
}

// Sets the session of the show services that a running program supervises, as a person at
// a terminal would.
int setSession(const fs::path& dataDir, const char* state) {
  // The resources lie beside the program's bin folder: /x/bin/vessaro leads to /x/share/vessaro,
  // which holds both the node executable and the script it runs.
  const fs::path share = fs::path(VESSARO_PROGRAM).parent_path().parent_path() / "share/vessaro";
  QProcess node;
  // A process environment replaces the inherited one as a whole, so it starts from the current
  // variables and adds the data folder.
  auto settings = QProcessEnvironment::systemEnvironment();
  settings.insert("HALVEXO_DATA_DIR", QString::fromStdString(dataDir.string()));
  node.setProcessEnvironment(settings);
  node.start(
      QString::fromStdString((share / "node/bin/node").string()),
      {QString::fromStdString((share / "app/scripts/launch.mjs").string()), "session", state});
  // A node that can't be started also ends up here, not just one that takes over a minute. The
  // callers expect 0, so -1 fails their assertion.
  if (!node.waitForFinished(60000)) return -1;
  return node.exitCode();
}

TEST_F(ProgramTest, QuitIsRefusedWhileASessionIsLiveAndEndsTheRunningCopyOnStandby) {
  HelperProcess first("", environment(), VESSARO_PROGRAM);
  const fs::path dataDir = temp.path() / "data" / "Vessaro";
  // The log doesn't exist at first, and a failed open simply counts as not ready. The test waits
  // for this line instead of the socket because the session command needs the show services to be
  // up.
  const auto served = [&] {
    QFile log(QString::fromStdString((dataDir / "app.log").string()));
    return log.open(QIODevice::ReadOnly) && log.readAll().contains("Vessaro is running at");
  };
  ASSERT_TRUE(testing::waitFor(served, std::chrono::seconds(120))) << first.errors().toStdString();
  ASSERT_EQ(setSession(dataDir, "live"), 0);

  HelperProcess refused("", environment(), VESSARO_PROGRAM, {"--quit"});
  // The refusal must reach the caller as status 1 with the reason and the remedy, and leave the
  // running copy as it was.
  EXPECT_EQ(refused.finish(), 1);
  EXPECT_EQ(refused.errors().toStdString(),
            "Vessaro did not quit: the show services did not stop, which they refuse while a "
            "session is live. Put it on Standby, then try again.\n");
  EXPECT_TRUE(fs::exists(socket));  // still running: it removes its socket as it ends

  ASSERT_EQ(setSession(dataDir, "standby"), 0);
  HelperProcess accepted("", environment(), VESSARO_PROGRAM, {"--quit"});
  EXPECT_EQ(accepted.finish(), 0) << accepted.errors().toStdString();
  EXPECT_EQ(accepted.output().toStdString(), "Vessaro has quit.\n");
  // Nothing terminates the first copy here; it has to end by itself because of the accepted quit,
  // taking its socket and lock file with it.
  EXPECT_EQ(first.finish(), 0) << first.errors().toStdString();
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(fs::exists(dataDir / "launcher.lock"));
}

}  // namespace
}  // namespace vessaro

#endif
