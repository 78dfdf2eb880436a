#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controller_services_fixture.h"
#include "import/import_transaction.h"
#include "shell/app_delegate.h"
#include "support/controller_fixture.h"
#include "support/fake_desktop.h"
#include "support/process_stats.h"
#include "support/recorded_alerts.h"
#include "support/temp_dir.h"
#include "support/test_install.h"

namespace vessaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The import inside the program: the menu command reaches it, the show services it stops and
// starts again are real children, a quit goes through the quit gate, and what the import
// announces becomes alerts and notifications. The show services are a shell script:
//   - started plainly, it counts the start in "starts"; with "serve" present it serves
//     ("Vessaro is running", SIGTERM ignored) until "release" appears;
//   - started with "stop", it counts the call in "stop-calls"; with "stop-refuses" present it
//     prints that file and fails; otherwise it accepts and releases the serving copy.
class ImportComposition : public ControllerFixture {
 protected:
  ImportComposition()
      : ControllerFixture({.prepare = [](TestInstall& install, FakeDesktop& desktop) {
          const std::string r = install.root().string();
          install.setLaunchScript("R='" + r + "'\n" + R"(
if [ "$1" = stop ]; then
  echo stop >> "$R/stop-calls"
  if [ -e "$R/stop-refuses" ]; then cat "$R/stop-refuses"; exit 1; fi
  : > "$R/release"
  exit 0
fi
echo start >> "$R/starts"
if [ -e "$R/serve" ]; then
  trap '' TERM
  echo "Vessaro is running"
  while [ ! -e "$R/release" ]; do sleep 0.02; done
fi
exit 0
)");
          desktop.allowsKeyPresses = true;  // no permission alert in between
        }}) {
    writeFile(earlier() / ".runtime" / "show.sqlite", "earlier db");
    writeFile(earlier() / ".runtime" / "events.json", "earlier events");
    writeFile(dataDir() / "events.json", "current events");
  }

  void TearDown() override {
    desktop.duringAlert = nullptr;  // it may refer to a test that is gone
    // Serving services end once released; what still runs then is the base's to end.
    writeFile(root() / "release", "");
    EXPECT_TRUE(desktop.runUntil([&] {
      return !controller->servicesPart().holdsChild() && !controller->importPart().works();
    }));
    ControllerFixture::TearDown();
  }

  const fs::path& root() const { return install.root(); }
  fs::path earlier() const { return root() / "earlier"; }
  std::size_t serviceStarts() const { return lineCount(root() / "starts"); }
  std::size_t stopCalls() const { return lineCount(root() / "stop-calls"); }
  bool imported() const { return readFile(dataDir() / "events.json") == "earlier events"; }
  const ShowServices& services() const { return controller->servicesPart(); }
  const ImportRun& importRun() const { return controller->importPart(); }
  std::vector<std::string> alertMessages() const { return testing::alertMessages(desktop); }

  // The launch, with show services that serve until released.
  void launchServingServices() {
    writeFile(root() / "serve", "");
    desktop.run();
    ASSERT_TRUE(
        desktop.runUntil([&] { return services().state() == ShowServices::State::running; }));
  }
  // The Import command, answered with the earlier install's folder.
  void importEarlier() {
    desktop.panelAnswers.push_back({platform::modalResponseOK, earlier()});
    controller->importEarlier();
    desktop.drainMainQueue();
  }
};

// The menu's Import asks the serving services to stop, waits for their real end, imports, and
// starts them again once the result was read.
TEST_F(ImportComposition, TheMenuCommandStopsTheServicesImportsAndStartsThemAgain) {
  launchServingServices();
  desktop.panelAnswers.push_back({platform::modalResponseOK, earlier()});

  desktop.choose(*entry("Import From Earlier Version\u2026"));
  ASSERT_TRUE(desktop.runUntil([&] { return importRun().waitsForDelay(); }));
  EXPECT_EQ(stopCalls(), 1u);
  ASSERT_TRUE(desktop.runUntil([&] { return !services().holdsChild(); }));
  EXPECT_FALSE(imported()) << "nothing before the delay";

  desktop.advance(importDelay);
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 2; }));

  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import complete"));
  EXPECT_TRUE(imported());
  EXPECT_TRUE(waitFor([&] { return serviceStarts() == 2; }));
}

// After the program was killed, its show services went on serving, and the next run showed
// "Running" through "already running" with no child of its own: an import then copied under
// the running services without asking them to stop.
TEST_F(ImportComposition, AdoptedServicesAreAskedToStopAndTheirRefusalIsShownInTheirWords) {
  writeFile(dataDir() / "show.sqlite", "current db");
  writeFile(root() / "stop-refuses", "A session is live.");
  // The services as the next run finds them: another copy answers "already running".
  install.setLaunchScript("R='" + root().string() + R"('
if [ "$1" = stop ]; then
  echo stop >> "$R/stop-calls"
  if [ -e "$R/stop-refuses" ]; then cat "$R/stop-refuses"; exit 1; fi
  exit 0
fi
echo start >> "$R/starts"
echo "Vessaro already running"
exit 0
)");
  desktop.run();
  ASSERT_TRUE(desktop.runUntil([&] {
    return !services().holdsChild() && services().state() == ShowServices::State::adopted;
  }));
  ASSERT_EQ(statusMenu().items().front()->title(), titleRunning);

  importEarlier();
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 2; }));

  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import postponed"));
  EXPECT_EQ(desktop.alerts[1].alert.informativeText, "A session is live.");
  EXPECT_EQ(stopCalls(), 1u);
  EXPECT_FALSE(imported());

  // Once they accept, the import goes on after the delay.
  fs::remove(root() / "stop-refuses");
  importEarlier();
  ASSERT_TRUE(desktop.runUntil([&] { return importRun().waitsForDelay(); }));
  desktop.advance(importDelay);
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 4; }));
  EXPECT_EQ(alertMessages().back(), "Import complete");
  EXPECT_EQ(stopCalls(), 2u);
  EXPECT_TRUE(imported());
}

// The stop command's own failure (here: no runtime to run it) is the postponement's text.
TEST_F(ImportComposition, AStopCommandThatCannotStartPostponesTheImportAtOnce) {
  launchServingServices();
  fs::remove(install.paths().nodeBinary);

  importEarlier();
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 2; }));

  EXPECT_EQ(desktop.alerts[1].alert.messageText, "Import postponed");
  EXPECT_THAT(desktop.alerts[1].alert.informativeText,
              HasSubstr(install.paths().nodeBinary.string()));
  EXPECT_EQ(desktop.virtualElapsed(), 0ms);
  EXPECT_FALSE(importRun().pending());
  EXPECT_TRUE(services().ownChildRuns());
  EXPECT_FALSE(imported());
}

// A quit decided while the result alert was open (a signal, the session's end) used to let
// the import go on to start the show services, which then ran on unsupervised.
TEST_F(ImportComposition, AQuitDecidedDuringTheResultAlertStartsNothing) {
  desktop.duringAlert = [&](const platform::Alert& alert) {
    if (alert.messageText == "Import complete") desktop.terminate();
  };

  importEarlier();
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));

  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import complete"));
  EXPECT_TRUE(imported());
  EXPECT_FALSE(services().holdsChild());
  desktop.runFor(200ms);
  EXPECT_EQ(serviceStarts(), 0u);
}

// A quit during an import waits for a safe point and then takes the gate: the data is whole,
// either as before or as imported, and nothing starts.
TEST_F(ImportComposition, AQuitDuringAnImportWaitsForASafePointAndStartsNothing) {
  for (int i = 0; i < 64; ++i) {
    writeFile(earlier() / ".runtime" / "files" / ("deck" + std::to_string(i)),
              std::string(1 << 20, 'd'));
  }

  importEarlier();
  ASSERT_TRUE(importRun().works()) << "the copy of 64 MB still runs";
  desktop.terminate();
  EXPECT_FALSE(desktop.ended) << "not in the middle of the import";
  ASSERT_TRUE(desktop.runUntil([&] { return desktop.ended; }));

  EXPECT_FALSE(importRun().works());
  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?"));
  EXPECT_EQ(serviceStarts(), 0u);
  if (!imported()) {
    EXPECT_EQ(readFile(dataDir() / "events.json"), "current events");
    EXPECT_FALSE(fs::exists(dataDir() / "files"));
  }
}

// What the launch finds of an import cut short and keeps for the person is told as a
// notification, before the services see the data.
TEST_F(ImportComposition, DataTheLaunchKeepsFromAnInterruptedImportIsToldAsANotification) {
  writeFile(dataDir() / stagingFolderName / "old" / "events" / "e1.json", "current events");

  desktop.run();

  const auto kept = dataDir() / ".vessaro-import-kept-1";
  EXPECT_EQ(readFile(kept / "old" / "events" / "e1.json"), "current events");
  ASSERT_FALSE(desktop.notifications.empty());
  EXPECT_EQ(desktop.notifications[0].summary, "Vessaro kept data from an interrupted import");
  EXPECT_THAT(desktop.notifications[0].body, HasSubstr(kept.string()));
}

}  // namespace
}  // namespace vessaro::testing
