#include <gtest/gtest.h>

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

// The Start at Login entry and the autostart file behind it.
class StartAtLoginTest : public LaunchedProgram {
 protected:
  // What a person sees when the menu opens.
  bool startAtLoginShown() {
    statusMenu().willOpen();
    return entry("Start at Login")->isOn();
  }
  fs::path autostartFile() const { return install.root() / "config/autostart/vessaro.desktop"; }
};

TEST_F(StartAtLoginTest, IsACheckableEntryThatStartsOff) {
  launch();
  EXPECT_TRUE(entry("Start at Login")->isCheckable());
  EXPECT_FALSE(entry("Show Log")->isCheckable());
  EXPECT_FALSE(startAtLoginShown());  // off until the person turns it on
  EXPECT_FALSE(fs::exists(autostartFile()));
}

TEST_F(StartAtLoginTest, WritesAndRemovesTheEntryAndShowsWhatIsOnDisk) {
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

TEST_F(StartAtLoginTest, ReplacesALinkInsteadOfWritingThroughIt) {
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

TEST_F(StartAtLoginTest, AnEntryThatCannotBeWrittenIsReportedAndStaysOff) {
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

// A turned-off entry (the desktop's own settings write one) does not start the program: the
// check mark says so, and choosing the entry writes one that is on in its place.
TEST_F(StartAtLoginTest, AnEntryTurnedOffInTheDesktopsSettingsShowsOffAndIsTurnedOnAgain) {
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
TEST_F(StartAtLoginTest, SomethingElseAtTheAutostartPathIsLeftAloneAndTold) {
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
TEST_F(StartAtLoginTest, AProgramPathNoDesktopCouldStartIsToldAndNoEntryIsWritten) {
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

}  // namespace
}  // namespace vessaro::testing
