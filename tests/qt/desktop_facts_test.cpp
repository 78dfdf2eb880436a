#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <chrono>
#include <filesystem>
#include <fstream>
#include "qt_test_support.h"

#include "keys/sender_process.h"
#include "keys/virtual_display.h"
#include "permissions/key_press_rule.h"
#include "platform/qt/qt_desktop.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace vessaro::platform::qt {
namespace {

using vessaro::testing::readFile;
using vessaro::testing::ScopedEnvironment;
using vessaro::testing::TempDir;
using vessaro::testing::writeExecutable;

// The facts are copied into the probe, so it gives the same answer however often and however late
// the desktop asks.
SessionProbe fixed(SessionFacts facts) {
  return [facts] { return facts; };
}

// Stands in for the key sender: records each run, then runs the real one.
struct RecordingSender {
  explicit RecordingSender(const std::filesystem::path& folder)
      : program(folder / "vessaro-keys"), record(folder / "runs") {
    writeExecutable(program, "#!/bin/sh\necho \"$*\" >> '" + record.string() + "'\nexec '" +
                                 std::string(VESSARO_KEY_SENDER) + "' \"$@\"\n");
  }
  int runs() const { return static_cast<int>(vessaro::testing::lineCount(record)); }
  std::filesystem::path program;
  std::filesystem::path record;
};

std::unique_ptr<QtDesktop> desktopFor(SessionProbe probe, const std::string& device,
                                      const std::filesystem::path& sender) {
  QtDesktop::Options options;
  options.sessionProbe = std::move(probe);
  options.uinputPath = device;
  options.keyPressRule = vessaro::maySendSyntheticKeys;
  auto desktop = std::make_unique<QtDesktop>("vessaro", std::move(options));
  desktop->setKeySender(sender);
  return desktop;
}

// What the real sender's check says, run by itself in that session.
bool senderSaysReady(const SessionFacts& facts, const std::string& device) {
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin"};
  if (!facts.sessionType.empty()) environment.push_back("XDG_SESSION_TYPE=" + facts.sessionType);
  if (!facts.waylandDisplay.empty())
    environment.push_back("WAYLAND_DISPLAY=" + facts.waylandDisplay);
  if (!facts.x11Display.empty()) environment.push_back("DISPLAY=" + facts.x11Display);
  keys::testing::ChildProgram check(
      {{VESSARO_KEY_SENDER, "--check", "--uinput-path", device}, environment, std::nullopt});
  return check.waitForExit() == 0;
}

// An X display number with no server (its TCP port would lie past 65535).
constexpr const char* noServer = ":64999";

// The answer is the sender's own wherever the rule says yes, and no without asking it where the
// rule says no; it is asked once while the session's facts stay the same.
TEST(QtKeyPressPermission, TheAnswerIsTheKeySendersOnEveryKindOfSession) {
  std::string whyNot;
  const auto display = keys::testing::VirtualDisplay::start(whyNot);
  VESSARO_REQUIRE(display, whyNot);
  ASSERT_FALSE(std::filesystem::exists("/tmp/.X11-unix/X64999"));
  struct Case {
    const char* what;
    SessionFacts facts;
    std::string device;
    bool allowsKeyPresses;
    int senderRuns;
  };
  const Case cases[] = {
      {"X11", {"x11", "", display->name(), false}, keys::testing::noDevice, true, 1},
      {"X11 with a display that cannot be reached",
       {"x11", "", noServer, false},
       keys::testing::noDevice,
       false,
       1},
      {"Wayland without the key device",
       {"wayland", "wayland-0", "", false},
       keys::testing::noDevice,
       false,
       0},
      {"Wayland with a writable device from which no key device can be made",
       {"wayland", "wayland-0", "", true},
       "/dev/null",
       false,
       1},
      {"no display", {"", "", "", false}, keys::testing::noDevice, false, 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const RecordingSender sender(dir.path());
    const auto desktop = desktopFor(fixed(c.facts), c.device, sender.program);
    // The first answer, then two poll ticks in the same session.
    for (int ask = 0; ask < 3; ++ask)
      EXPECT_EQ(desktop->keyPressesAllowed(), c.allowsKeyPresses) << c.what;
    EXPECT_EQ(sender.runs(), c.senderRuns) << c.what;
    EXPECT_EQ(senderSaysReady(c.facts, c.device), c.allowsKeyPresses) << c.what;
    EXPECT_EQ(vessaro::maySendSyntheticKeys(c.facts), c.senderRuns > 0) << c.what;
  }
}

TEST(QtKeyPressPermission, TheSenderIsAskedAgainWhenTheSessionsFactsChange) {
  std::string whyNot;
  const auto display = keys::testing::VirtualDisplay::start(whyNot);
  VESSARO_REQUIRE(display, whyNot);
  const SessionFacts reachable{"x11", "", display->name(), false};
  const SessionFacts unreachable{"x11", "", noServer, false};
  auto now = std::make_shared<SessionFacts>(reachable);
  TempDir dir;
  const RecordingSender sender(dir.path());
  const auto desktop = desktopFor([now] { return *now; }, keys::testing::noDevice, sender.program);

  EXPECT_TRUE(desktop->keyPressesAllowed());
  EXPECT_TRUE(desktop->keyPressesAllowed());
  *now = unreachable;
  EXPECT_FALSE(desktop->keyPressesAllowed());
  EXPECT_FALSE(desktop->keyPressesAllowed());
  *now = reachable;
  EXPECT_TRUE(desktop->keyPressesAllowed());
  EXPECT_EQ(sender.runs(), 3);
  // Another sender is asked anew.
  desktop->setKeySender(dir.path() / "missing");
  EXPECT_FALSE(desktop->keyPressesAllowed());
}

// Where the rule says yes but there is no sender to ask, or one that never answers, the answer is
// no; the one that hangs is given its bound once, not at every poll tick.
TEST(QtKeyPressPermission, AMissingOrHangingSenderIsNo) {
  const SessionFacts x11{"x11", "", noServer, false};
  TempDir dir;
  {
    QtDesktop::Options options;
    options.sessionProbe = fixed(x11);
    options.keyPressRule = vessaro::maySendSyntheticKeys;
    QtDesktop unset("vessaro", std::move(options));
    EXPECT_FALSE(unset.keyPressesAllowed());
  }
  EXPECT_FALSE(desktopFor(fixed(x11), "", dir.path() / "no-such-sender")->keyPressesAllowed());

  const auto hanging = dir.path() / "hanging-sender";
  writeExecutable(
      hanging, "#!/bin/sh\necho run >> '" + (dir.path() / "runs").string() + "'\nexec sleep 30\n");
  const auto desktop = desktopFor(fixed(x11), "", hanging);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(desktop->keyPressesAllowed());
  EXPECT_FALSE(desktop->keyPressesAllowed());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(readFile(dir.path() / "runs"), "run\n");
}

TEST(QtLocations, ApplicationDataIsTheXdgDataHome) {
  testing::TempDir temp;
  {
    ScopedEnvironment dataHome("XDG_DATA_HOME", (temp.path() / "data").string());
    QtDesktop desktop("vessaro");
    EXPECT_EQ(desktop.applicationSupportDirectories(),
              std::vector<std::filesystem::path>{temp.path() / "data"});
  }
  {
    ScopedEnvironment variables{{"XDG_DATA_HOME", ""}, {"HOME", temp.path().string()}};
    QtDesktop desktop("vessaro");
    EXPECT_EQ(desktop.applicationSupportDirectories(),
              std::vector<std::filesystem::path>{temp.path() / ".local" / "share"});
  }
}

TEST(QtLocations, ThisTestProgramIsTheBundleAndHasNoResourceFolder) {
  QtDesktop desktop("vessaro");
  EXPECT_EQ(desktop.bundlePath(), std::filesystem::canonical("/proc/self/exe"));
  EXPECT_FALSE(desktop.resourceDirectory().has_value());
}

TEST(QtLocations, CommandLineArgumentsChangeNothing) {
  // Qt would act on these (another platform plugin, another program name) if they reached it.
  testing::HelperProcess copy("layout", {}, QCoreApplication::applicationFilePath(),
                              {"-platform", "no-such-platform", "-name", "other", "--help"});
  EXPECT_EQ(copy.finish(), 0) << copy.errors().toStdString();
  // This line shows that the layout report still ran, rather than "--help" or the unknown platform
  // taking over.
  EXPECT_TRUE(copy.lines().contains("resources none"));
}

// A copy of this program placed as bin/<name> of an installation finds share/vessaro, and the
// picture there when it can be drawn.
TEST(QtLocations, AnInstalledProgramFindsItsResourceFolderBesideItsBinFolder) {
  struct Case {
    const char* name;
    std::string picture;  // empty: the real MenuBarIcon
    bool found;
  };
  // The explicit length of 10 in the last row keeps its two NUL bytes, which would otherwise end
  // the string.
  const Case cases[] = {
      {"the real picture", "", true},
      {"a damaged picture", "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=", false},
      {"not a picture at all", std::string("\x89PNG\r\n\x1a\n\0\0", 10), false},
  };
  testing::TempDir temp;
  // The space in the folder name checks that paths are not split or escaped on the way.
  const auto prefix = temp.path() / "opt dir";
  const auto picture = prefix / "share" / "vessaro" / "MenuBarIcon.svg";
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "vessaro");
  // The program is copied and not linked, because /proc/self/exe would lead through a symbolic
  // link back to the original place.
  std::filesystem::copy_file(std::filesystem::canonical("/proc/self/exe"),
                             prefix / "bin" / "vessaro");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // copy_file fails when its target exists, so the last row's picture goes first. On the first
    // pass there is nothing to remove, which is no error.
    std::filesystem::remove(picture);
    if (c.picture.empty()) {
      std::filesystem::copy_file(
          std::filesystem::path(VESSARO_SOURCE_DIR) / "resources" / "MenuBarIcon.svg", picture);
    } else {
      // The temporary stream closes at the end of this statement, so the picture is complete on
      // disk before the copy starts.
      std::ofstream(picture, std::ios::binary) << c.picture;
    }

    testing::HelperProcess copy("layout", {},
                                QString::fromStdString((prefix / "bin" / "vessaro").string()));
    EXPECT_EQ(copy.finish(), 0) << copy.errors().toStdString();
    // The added line break lets the last line match too, since the checks for resources and image
    // include the break to rule out longer paths.
    const QString output = copy.lines().join('\n') + '\n';
    const QString resources = QString::fromStdString((prefix / "share" / "vessaro").string());
    EXPECT_TRUE(output.contains("resources " + resources + "\n")) << output.toStdString();
    EXPECT_TRUE(
        output.contains("bundle " + QString::fromStdString((prefix / "bin" / "vessaro").string())))
        << output.toStdString();
    // A picture that cannot be drawn is reported as "none", while the resource folder around it
    // must still be found.
    const QString image = c.found ? resources + "/MenuBarIcon.svg" : QStringLiteral("none");
    EXPECT_TRUE(output.contains("image " + image + "\n")) << output.toStdString();
  }
}

}  // namespace
}  // namespace vessaro::platform::qt
