#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/autostart_entry.h"
#include "shell/controller_services_fixture.h"
#include "support/special_files.h"

namespace vessaro::testing {
namespace {

namespace fs = std::filesystem;

// The launched program's status menu, the autostart entry and the log, on a throw-away
// installation whose show services wait until the test lets them end.
class EverydayUse : public SupervisionTest {
 protected:
  void launch(int endStatus = 0) {
    install.setLaunchScript("printf 'Vessaro is running at http://127.0.0.1:1/\\n'\n" +
                            waitForFile("end") + "exit " + std::to_string(endStatus) + "\n");
    desktop.run();
  }
  const platform::Menu& statusMenu() const { return *desktop.lastStatusItem->menu; }
  std::shared_ptr<platform::MenuItem> entry(const std::string& title) const {
    for (const auto& item : statusMenu().items()) {
      if (item->title() == title) return item;
    }
    ADD_FAILURE() << "no status-menu entry " << title;
    return std::make_shared<platform::MenuItem>("", platform::MenuAction::none, "");
  }
  // What a person sees when the menu opens.
  bool startAtLoginShown() {
    statusMenu().willOpen();
    return entry("Start at Login")->isOn();
  }
  fs::path autostartFile() const { return install.root() / "config/autostart/vessaro.desktop"; }
  std::string mode(const fs::path& file) const {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", info.st_mode & 07777);
    return text;
  }
};

TEST_F(EverydayUse, StartAtLoginIsACheckableEntryThatStartsOff) {
  launch();
  EXPECT_TRUE(entry("Start at Login")->isCheckable());
  EXPECT_FALSE(entry("Show Log")->isCheckable());
  EXPECT_FALSE(startAtLoginShown());  // off until the person turns it on
  EXPECT_FALSE(fs::exists(autostartFile()));
}

TEST_F(EverydayUse, StartAtLoginWritesAndRemovesTheEntryAndShowsWhatIsOnDisk) {
  launch();
  desktop.choose(*entry("Start at Login"));
  ASSERT_TRUE(fs::is_regular_file(autostartFile()));
  EXPECT_EQ(readFile(autostartFile()), autostartEntryText(desktop.bundle).value());
  EXPECT_TRUE(entry("Start at Login")->isOn());

  desktop.choose(*entry("Start at Login"));
  EXPECT_FALSE(fs::exists(autostartFile()));
  EXPECT_FALSE(entry("Start at Login")->isOn());

  // Changes made outside show the next time the menu opens.
  desktop.choose(*entry("Start at Login"));
  fs::remove(autostartFile());
  EXPECT_FALSE(startAtLoginShown());
  writeFile(autostartFile(), "[Desktop Entry]\nType=Application\nName=Mine\nExec=true\n");
  EXPECT_TRUE(startAtLoginShown());
  // Choosing it now turns off the entry as found, whoever wrote it.
  desktop.choose(*entry("Start at Login"));
  EXPECT_FALSE(fs::exists(autostartFile()));
  EXPECT_TRUE(desktop.alerts.empty());
}

TEST_F(EverydayUse, StartAtLoginReplacesALinkInsteadOfWritingThroughIt) {
  launch();
  const fs::path elsewhere = install.root() / "elsewhere.txt";
  writeFile(elsewhere, "not for Vessaro\n");
  fs::create_directories(autostartFile().parent_path());
  fs::create_symlink(install.root() / "missing-target", autostartFile());
  EXPECT_FALSE(startAtLoginShown());  // a link to nothing starts nothing

  desktop.choose(*entry("Start at Login"));
  EXPECT_FALSE(fs::is_symlink(autostartFile()));
  EXPECT_FALSE(fs::exists(install.root() / "missing-target"));
  EXPECT_TRUE(entry("Start at Login")->isOn());

  fs::remove(autostartFile());
  fs::create_symlink(elsewhere, autostartFile());
  EXPECT_TRUE(startAtLoginShown());
  desktop.choose(*entry("Start at Login"));  // off: the link goes, its target stays
  EXPECT_FALSE(fs::exists(fs::symlink_status(autostartFile())));
  EXPECT_EQ(readFile(elsewhere), "not for Vessaro\n");
}

TEST_F(EverydayUse, AnEntryThatCannotBeWrittenIsReportedAndStaysOff) {
  launch();
  writeFile(install.root() / "config/autostart", "a file where the folder belongs\n");
  desktop.choose(*entry("Start at Login"));
  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro could not turn on Start at Login");
  EXPECT_NE(desktop.alerts[0].alert.informativeText.find("autostart"), std::string::npos)
      << desktop.alerts[0].alert.informativeText;
  EXPECT_FALSE(entry("Start at Login")->isOn());
  EXPECT_EQ(readFile(install.root() / "config/autostart"), "a file where the folder belongs\n");
}

TEST(AutostartEntry, QuotesEveryPathSoThatTheDesktopRunsExactlyIt) {
  struct Case {
    std::string path;
    std::string exec;
  };
  const Case cases[] = {
      {"/usr/bin/vessaro", "Exec=\"/usr/bin/vessaro\""},
      {"/opt/My Shows/bin/vessaro", "Exec=\"/opt/My Shows/bin/vessaro\""},
      {"/opt/a\"b`c$d/vessaro", "Exec=\"/opt/a\\\\\"b\\\\`c\\\\$d/vessaro\""},
      {"/opt/back\\slash/vessaro", "Exec=\"/opt/back\\\\\\\\slash/vessaro\""},
      {"/opt/caf\u00e9/vessaro", "Exec=\"/opt/caf\u00e9/vessaro\""},
  };
  for (const auto& [path, exec] : cases) {
    const auto text = autostartEntryText(path);
    ASSERT_TRUE(text.ok()) << path;
    EXPECT_NE(text.value().find("\n" + exec + "\n"), std::string::npos) << text.value();
    EXPECT_TRUE(autostartEntryIsOn(text.value()));
  }
}

// What a desktop entry cannot hold, or GLib cannot start, is refused with the reason rather
// than written as an entry that no desktop runs.
TEST(AutostartEntry, APathNoDesktopCouldStartIsRefusedWithItsReason) {
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"", "cannot tell the path"},
      {"/opt/new\nline/vessaro", "holds a control character"},
      {"/opt/tab\there/vessaro", "holds a control character"},
      {"/opt/\xff\xfe/vessaro", "/opt/\ufffd\ufffd/vessaro, is not UTF-8 text"},
      {"/opt/100%/vessaro", "/opt/100%/vessaro, holds a '%' sign"},
      {"/opt/%f/vessaro", "holds a '%' sign"},
  };
  for (const auto& [path, reason] : cases) {
    const auto text = autostartEntryText(path);
    ASSERT_FALSE(text.ok()) << path;
    EXPECT_NE(text.error().description.find(reason), std::string::npos)
        << path << ": " << text.error().description;
  }
}

TEST(AutostartEntry, IsOnUnlessItsMainGroupTurnsItOffAsDesktopsReadIt) {
  const std::string head = "[Desktop Entry]\nType=Application\nExec=true\n";
  struct Case {
    std::string entry;
    bool on;
  };
  const Case cases[] = {
      {head, true},
      {head + "Hidden=true\n", false},
      {head + "Hidden=1\n", false},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "X-GNOME-Autostart-enabled=0\n", false},
      {head + "  Hidden = true  \n", false},
      {head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {head + "Hidden=true\nHidden=false\n", true},  // the last value counts
      {head + "X-GNOME-Autostart-enabled=true\nX-GNOME-Autostart-enabled=false\n", false},
      {head + "#Hidden=true\n", true},
      {head + "Hidden=yes\n", true},  // not a boolean: the default
      {head + "[Desktop Action Off]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
      {"Hidden=true\n" + head, true},  // before any group
      {"", true},
  };
  for (const auto& [entry, on] : cases) {
    EXPECT_EQ(autostartEntryIsOn(entry), on) << entry;
  }
}

TEST(AutostartEntry, PassesTheDesktopEntryValidator) {
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "desktop-file-validate is not installed";
  }
  TempDir dir;
  for (const std::string path : {"/usr/bin/vessaro", "/opt/a \"b\" `c` $d \\e/vessaro"}) {
    const fs::path file = dir.path() / "vessaro.desktop";
    writeFile(file, autostartEntryText(path).value());
    const std::string command = "desktop-file-validate '" + file.string() + "' > '" +
                                (dir.path() / "said").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << path << "\n" << readFile(dir.path() / "said");
    EXPECT_EQ(readFile(dir.path() / "said"), "") << path;
  }
}

// GLib is what GNOME's session reads autostart entries with: every entry written must start
// exactly its program there, whatever the quoting had to escape.
TEST(AutostartEntry, GLibStartsTheProgramOfEveryEntryWritten) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
  }
  TempDir dir;
  const std::string folders[] = {"plain", "My Shows", "a \"b\" `c` $d \\e 'f' ~g #h =i ;j",
                                 "caf\u00e9"};
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    const fs::path program = dir.path() / folder / "vessaro";
    fs::create_directories(program.parent_path());
    writeFile(program, "#!/bin/sh\ntouch \"$0.ran\"\n");
    fs::permissions(program, fs::perms(0755));
    const fs::path entry = dir.path() / "vessaro.desktop";
    writeFile(entry, autostartEntryText(program).value());
    const fs::path said = dir.path() / "said";
    const std::string command =
        "timeout 20 gio launch '" + entry.string() + "' > '" + said.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(said);
    EXPECT_TRUE(waitFor([&] { return fs::exists(program.string() + ".ran"); }));
  }
}

// A turned-off entry (the desktop's own settings write one) does not start the program: the
// check mark says so, and choosing the entry writes one that is on in its place.
TEST_F(EverydayUse, AnEntryTurnedOffInTheDesktopsSettingsShowsOffAndIsTurnedOnAgain) {
  launch();
  const std::string head = "[Desktop Entry]\nType=Application\nName=Vessaro\nExec=vessaro\n";
  const fs::path outside = install.root() / "kept.desktop";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"Hidden", [&] { writeFile(autostartFile(), head + "Hidden=true\n"); }},
      {"GNOME's switch",
       [&] { writeFile(autostartFile(), head + "X-GNOME-Autostart-enabled=false\n"); }},
      {"a link to a turned-off entry",
       [&] {
         writeFile(outside, head + "Hidden=true\n");
         fs::create_symlink(outside, autostartFile());
       }},
  };
  fs::create_directories(autostartFile().parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(autostartFile());
    c.make();
    EXPECT_FALSE(startAtLoginShown());
    desktop.choose(*entry("Start at Login"));
    EXPECT_TRUE(entry("Start at Login")->isOn());
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(autostartFile())));
    EXPECT_EQ(readFile(autostartFile()), autostartEntryText(desktop.bundle).value());
    EXPECT_TRUE(desktop.alerts.empty());
  }
  EXPECT_EQ(readFile(outside), head + "Hidden=true\n");  // a link's target is not written
}

// Only a regular file or a link is an autostart entry. Anything else at that path is the
// person's: it shows off, reading it never waits, and choosing the entry leaves it alone and
// says why.
TEST_F(EverydayUse, SomethingElseAtTheAutostartPathIsLeftAloneAndTold) {
  launch();
  const fs::path folder = autostartFile().parent_path();
  const struct {
    const char* what;
    std::function<void()> make;
    std::string said;
  } cases[] = {
      {"a folder",
       [&] {
         fs::create_directory(autostartFile());
         writeFile(autostartFile() / "notes.txt", "mine\n");
       },
       " is a folder, not an autostart entry"},
      {"a named pipe", [&] { makeFifo(autostartFile()); },
       " is a named pipe, not an autostart entry"},
      {"a socket", [&] { makeSocketFile(autostartFile()); },
       " is a socket, not an autostart entry"},
  };
  fs::create_directories(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.alerts.clear();
    c.make();
    const auto before = fs::symlink_status(autostartFile()).type();
    ASSERT_TRUE(returnsWithoutAReader(autostartFile(), [&] {
      EXPECT_FALSE(startAtLoginShown());
      desktop.choose(*entry("Start at Login"));
    }));
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro could not turn on Start at Login");
    EXPECT_NE(desktop.alerts[0].alert.informativeText.find(autostartFile().string() + c.said),
              std::string::npos)
        << desktop.alerts[0].alert.informativeText;
    EXPECT_EQ(fs::symlink_status(autostartFile()).type(), before);
    EXPECT_FALSE(entry("Start at Login")->isOn());
    if (before == fs::file_type::directory) {
      EXPECT_EQ(readFile(autostartFile() / "notes.txt"), "mine\n");
    }
    fs::remove_all(autostartFile());
  }

  // A link is an entry, whatever it points to: it shows off when that is no regular file,
  // and is replaced (never followed) when the entry is turned on.
  desktop.alerts.clear();
  const fs::path pipe = install.root() / "pipe";
  makeFifo(pipe);
  fs::create_symlink(pipe, autostartFile());
  ASSERT_TRUE(returnsWithoutAReader(pipe, [&] {
    EXPECT_FALSE(startAtLoginShown());
    desktop.choose(*entry("Start at Login"));
  }));
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(autostartFile())));
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// The program's path decides whether an entry can start it; one that cannot gets the reason,
// and nothing is written.
TEST_F(EverydayUse, AProgramPathNoDesktopCouldStartIsToldAndNoEntryIsWritten) {
  launch();
  for (const std::string bundle : {"/opt/100%/bin/vessaro", "/opt/\xff/bin/vessaro"}) {
    SCOPED_TRACE(bundle);
    desktop.alerts.clear();
    desktop.bundle = bundle;
    desktop.choose(*entry("Start at Login"));
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro could not turn on Start at Login");
    EXPECT_EQ(desktop.alerts[0].alert.informativeText,
              autostartEntryText(bundle).error().description);
    EXPECT_FALSE(fs::exists(fs::symlink_status(autostartFile())));
    EXPECT_FALSE(entry("Start at Login")->isOn());
  }
}

TEST_F(EverydayUse, ShowLogOpensTheLogAndCreatesAMissingOneEmptyForTheOwnerOnly) {
  launch();
  ASSERT_TRUE(waitForLog("Vessaro is running"));
  const std::string logged = log();
  desktop.choose(*entry("Show Log"));
  EXPECT_EQ(desktop.openedURLs.back(), "file://" + logFile().string());
  EXPECT_EQ(log(), logged);  // untouched

  fs::remove(logFile());
  desktop.choose(*entry("Show Log"));
  ASSERT_TRUE(fs::is_regular_file(logFile()));
  EXPECT_EQ(fs::file_size(logFile()), 0u);
  EXPECT_EQ(mode(logFile()), "0600");
  EXPECT_EQ(desktop.openedURLs.back(), "file://" + logFile().string());
  EXPECT_TRUE(desktop.alerts.empty());
}

TEST_F(EverydayUse, ShowLogRefusesWhatIsNotARegularFileAndSaysWhy) {
  launch();
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  const auto opened = desktop.openedURLs.size();
  struct Case {
    std::string what;
    std::function<void()> make;
  };
  const fs::path target = install.root() / "target";
  const Case cases[] = {
      {"a folder", [&] { fs::create_directory(logFile()); }},
      {"a link to nothing", [&] { fs::create_symlink(target, logFile()); }},
      // Without a reader, opening a pipe would wait for ever.
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(logFile().c_str(), 0600), 0); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    fs::remove_all(logFile());
    desktop.alerts.clear();
    make();
    desktop.choose(*entry("Show Log"));
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Vessaro cannot show its log");
    EXPECT_NE(desktop.alerts[0].alert.informativeText.find(logFile().string()), std::string::npos)
        << desktop.alerts[0].alert.informativeText;
    EXPECT_EQ(desktop.openedURLs.size(), opened);
    EXPECT_FALSE(fs::exists(target));
  }
}

TEST_F(EverydayUse, AnUnaskedCleanEndIsNotifiedWithAWayToStartAgain) {
  launch();
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_TRUE(desktop.alerts.empty());
  ASSERT_EQ(desktop.notifications.size(), 1u);
  const auto& shown = desktop.notifications[0];
  EXPECT_EQ(shown.summary, "The show services stopped");
  EXPECT_EQ(shown.body,
            "They ended on their own with exit status 0; Vessaro did not ask them to stop.");
  ASSERT_EQ(shown.actions.size(), 1u);
  EXPECT_EQ(shown.actions[0].label, "Start Show Services");

  fs::remove(dataDir() / "end");
  shown.actions[0].handler();
  EXPECT_EQ(state(), titleStarting);
  EXPECT_NE(launcher(), nullptr);
}

TEST_F(EverydayUse, NoNotificationForAnEndThatIsAlertedOrAskedFor) {
  // A failure has its alert.
  launch(3);
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_EQ(desktop.alerts.size(), 1u);
  EXPECT_TRUE(desktop.notifications.empty());

  // An end after Vessaro's own accepted stop request was asked for.
  fs::remove(dataDir() / "end");
  install.setLaunchScript(
      "if [ \"$1\" = stop ]; then touch \"$HALVEXO_DATA_DIR/end\"; exit 0; fi\n"
      "printf 'Vessaro is running\\n'\n" +
      waitForFile("end") + "exit 0\n");
  Access::startServices(app());
  ASSERT_TRUE(desktop.runUntil([&] { return state() == titleRunning; }));
  // The stop's answer and the services' end reach the main queue in either order.
  std::optional<bool> accepted;
  Access::requestStop(app(), [&](bool ok, std::string) { accepted = ok; });
  ASSERT_TRUE(desktop.runUntil([&] { return launcher() == nullptr && accepted.has_value(); }));
  EXPECT_TRUE(*accepted);
  EXPECT_TRUE(desktop.notifications.empty());
}

TEST_F(EverydayUse, WithoutANotificationServiceNothingIsShownAndNothingFails) {
  desktop.notificationService = false;
  launch();
  touch("end");
  ASSERT_TRUE(runUntilExitHandled());
  EXPECT_TRUE(desktop.notifications.empty());
  EXPECT_TRUE(desktop.alerts.empty());
  EXPECT_TRUE(desktop.consoleLines.empty());
  EXPECT_EQ(state(), titleStopped);
}

TEST_F(EverydayUse, WithoutATrayItSaysSoOnceByNotificationOrElseOnTheConsole) {
  const std::string summary = "Vessaro runs without a tray icon";
  const std::string body =
      "This desktop shows no system tray, so Vessaro shows its menu in a window; the show "
      "services run all the same. Closing the window only hides it: open Vessaro again to bring "
      "it back. A tray extension for the desktop (on GNOME, AppIndicator support) gives Vessaro "
      "its icon instead.";
  struct Case {
    std::string what;
    bool hasButton;
    bool shown;
    bool trayLater;  // a tray host comes up within the grace time
    bool service;
    int notices;
    int consoleLines;
  };
  const Case cases[] = {
      {"a tray", true, true, false, true, 0, 0},
      {"no tray, notifications", true, false, false, true, 1, 0},
      {"no tray, no notifications", true, false, false, false, 0, 1},
      {"no button", false, true, false, true, 1, 0},
      {"a tray that comes up late", true, false, true, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDesktop desk;
    install.configure(desk);
    desk.statusItemHasButton = c.hasButton;
    desk.statusItemShown = c.shown;
    desk.notificationService = c.service;
    auto launched = install.makeController(desk);
    install.setLaunchScript(waitForFile("end") + "exit 3\n");
    desk.run();
    desk.advance(std::chrono::seconds(5));
    if (c.trayLater) desk.lastStatusItem->shown = true;
    desk.advance(std::chrono::seconds(60));
    int notices = 0;
    for (const auto& shown : desk.notifications) notices += shown.summary == summary;
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(desk.consoleLines.size(), static_cast<std::size_t>(c.consoleLines));
    if (c.consoleLines > 0) {
      EXPECT_EQ(desk.consoleLines[0], "Vessaro: " + summary + ". " + body);
    }
    if (c.notices > 0) {
      EXPECT_EQ(desk.notifications[0].body, body);
    }
    touch("end");
    desk.runUntil([&] { return Access::launcher(*launched) == nullptr; });
    fs::remove(dataDir() / "end");
    desk.setDelegate(nullptr);
  }
}

}  // namespace
}  // namespace vessaro::testing
