#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "import/import_run.h"
#include "import_fixture.h"

namespace vessaro::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The wording is repeated here in full, so a change to what the person reads has to be made in
// both places.
constexpr const char* panelMessage =
    "Choose the folder of your earlier Vessaro or Halvexo install (the one with the Start file).";
constexpr const char* confirmText =
    "Vessaro stops its show services, keeps a backup of the current data, copies your events, "
    "files, presenter links and show-computer link from the earlier install, then starts again. "
    "The earlier install is not changed.";

class ImportSelection : public ImportPart {
 protected:
  ImportSelection() {
    writeFile(earlier / ".runtime" / "show.sqlite", "earlier db");
    writeFile(earlier / ".runtime" / "events.json", "earlier events");
    writeFile(dataDir() / "events.json", "current events");
  }

  // With serving services: chooses the earlier install, confirms, and waits until the stop
  // request has answered and the import is waiting on the virtual clock.
  void confirmImportAndWaitForTheStop() {
    serving = true;
    childHeld = true;
    choose(earlier);
    importEarlier();
    ASSERT_TRUE(desktop.runUntil([&] { return run->waitsForDelay(); }));
    ASSERT_EQ(stopCalls, 1);
    EXPECT_TRUE(run->pending());
  }

  bool imported() { return readFile(dataDir() / "events.json") == "earlier events"; }

  fs::path earlier = root() / "earlier";
};

TEST_F(ImportSelection, ACancelledPanelOrNoFolderEndsTheCommand) {
  const struct {
    const char* what;
    int response;
    std::optional<fs::path> folder;
  } cases[] = {{"cancelled", platform::modalResponseCancel, std::nullopt},
               {"cancelled with a folder", platform::modalResponseCancel, root() / "earlier"},
               {"OK without a folder", platform::modalResponseOK, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.events.clear();
    choose(c.folder, c.response);

    importEarlier();

    EXPECT_THAT(desktop.events, ElementsAre("activate", "panel"));
    EXPECT_FALSE(run->pending());
  }
  ASSERT_EQ(desktop.panels.size(), 3u);
  EXPECT_EQ(desktop.panels[0].message, panelMessage);
  EXPECT_EQ(desktop.panels[0].prompt, "Import");
  EXPECT_TRUE(desktop.panels[0].canChooseDirectories);
  EXPECT_FALSE(desktop.panels[0].canChooseFiles);
  EXPECT_EQ(readFile(dataDir() / "events.json"), "current events");
  EXPECT_EQ(serviceStarts, 0);
}

TEST_F(ImportSelection, TheSourceIsTheHiddenDataFolderFirstThenTheChosenFolder) {
  const struct {
    const char* what;
    std::vector<std::string> files;  // inside the chosen folder
    std::string chosen;              // inside root()
    std::string expectedFrom;        // what the copied "from" file says
  } cases[] = {
      {"both hold show data", {".runtime/show.sqlite", "show.sqlite"}, "a", "a/.runtime"},
      {"the hidden data folder itself is chosen", {"show.sqlite"}, "b/.runtime", "b/.runtime"},
      {"a hidden data folder without show data", {".runtime/x", "show.sqlite"}, "c", "c"},
      {"show.sqlite is a folder", {".runtime/show.sqlite/inner"}, "d", "d/.runtime"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.alerts.clear();
    const auto chosen = root() / c.chosen;
    for (const auto& file : c.files) writeFile(chosen / file, "x");
    writeFile(chosen / "from", "chosen");
    writeFile(chosen / ".runtime" / "from", "hidden");
    const auto expected = readFile(root() / c.expectedFrom / "from");
    choose(chosen);

    importEarlier();
    ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));

    EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import complete"));
    EXPECT_EQ(readFile(dataDir() / "from"), expected);
    desktop.advance(1s);  // the next backup gets a name of its own
  }
}

TEST_F(ImportSelection, AFolderWithoutShowDataHasNothingToImport) {
  const struct {
    const char* what;
    std::vector<std::string> files;
  } cases[] = {
      {"an empty folder", {}},
      {"a hidden data folder without show data", {".runtime/events.json"}},
      {"show data one level too deep", {"old/show.sqlite", ".runtime/old/show.sqlite"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.alerts.clear();
    TempDir chosen;
    for (const auto& file : c.files) writeFile(chosen.path() / file, "x");
    choose(chosen.path());

    importEarlier();

    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, "Nothing to import");
    EXPECT_EQ(desktop.alerts[0].alert.informativeText,
              "That folder doesn't contain Vessaro show data (.runtime/show.sqlite).");
    EXPECT_THAT(desktop.alerts[0].alert.buttons, IsEmpty());
    EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  }
  EXPECT_EQ(readFile(dataDir() / "events.json"), "current events");
  EXPECT_EQ(serviceStarts, 0);
}

TEST_F(ImportSelection, CancellingTheConfirmationLeavesServingServicesAlone) {
  serving = true;
  childHeld = true;
  desktop.alertAnswers = {platform::alertSecondButtonReturn};
  choose(earlier);

  importEarlier();
  desktop.advance(importDelay + importExitBound);

  ASSERT_EQ(desktop.alerts.size(), 1u);
  const auto& confirmation = desktop.alerts[0];
  EXPECT_EQ(confirmation.alert.messageText, "Import show data?");
  EXPECT_EQ(confirmation.alert.informativeText, confirmText);
  EXPECT_THAT(confirmation.alert.buttons, ElementsAre("Import", "Cancel"));
  EXPECT_FALSE(confirmation.broughtToFront);
  EXPECT_THAT(desktop.events, ElementsAre("activate", "panel", "alert:Import show data?"));
  EXPECT_EQ(stopCalls, 0);
  EXPECT_EQ(serviceStarts, 0);
  EXPECT_FALSE(imported());
  EXPECT_FALSE(run->pending());
}

TEST_F(ImportSelection, WithoutRunningServicesTheImportRunsAtOnce) {
  for (const bool childThatEnded : {false, true}) {
    SCOPED_TRACE(childThatEnded ? "a child that has ended" : "no child");
    desktop.alerts.clear();
    writeFile(dataDir() / "events.json", "current events");
    // Ended, but its exit not yet handled: a child is still held, and nothing serves.
    childHeld = childThatEnded;
    choose(earlier);

    importEarlier();
    ASSERT_TRUE(desktop.runUntil([&] { return !importRunning(); }));

    EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import complete"));
    EXPECT_TRUE(imported());
    EXPECT_EQ(desktop.virtualElapsed(), 0ms);
    EXPECT_EQ(stopCalls, 0);
    EXPECT_FALSE(run->pending());
  }
}

TEST_F(ImportSelection, AnAcceptedStopImportsAfterTheDelayOnceTheServicesHaveEnded) {
  confirmImportAndWaitForTheStop();

  desktop.advance(importDelay - 1ms);
  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?"));
  EXPECT_FALSE(imported());
  servicesEnd();
  EXPECT_FALSE(imported());
  // Another import confirmed meanwhile (the services no longer run) is not started, and the
  // waiting one keeps its own source.
  writeFile(root() / "other" / "show.sqlite", "other db");
  writeFile(root() / "other" / "events.json", "other events");
  run->performImport(root() / "other");
  EXPECT_FALSE(importRunning());

  desktop.advance(1ms);
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 2; }));

  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import complete"));
  EXPECT_TRUE(imported());
  EXPECT_FALSE(run->pending());
  EXPECT_EQ(serviceStarts, 1);  // started again afterwards
}

TEST_F(ImportSelection, TheImportWaitsPastTheDelayForServicesThatAreStillEnding) {
  confirmImportAndWaitForTheStop();

  desktop.advance(importDelay + importExitBound - 1ms);
  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?"));
  EXPECT_FALSE(imported());

  servicesEnd();
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 2; }));

  EXPECT_THAT(alertMessages(), ElementsAre("Import show data?", "Import complete"));
  EXPECT_TRUE(imported());
  EXPECT_FALSE(run->pending());
  desktop.advance(importExitBound);  // the bound, now settled, does nothing
  EXPECT_EQ(alertMessages().size(), 2u);
}

TEST_F(ImportSelection, ServicesThatDoNotEndInTimePostponeTheImport) {
  confirmImportAndWaitForTheStop();

  desktop.advance(importDelay + importExitBound);

  ASSERT_THAT(alertMessages(), ElementsAre("Import show data?", "Import postponed"));
  EXPECT_EQ(desktop.alerts[1].alert.informativeText,
            "The show services did not stop in time. Nothing was imported.");
  EXPECT_TRUE(desktop.alerts[1].broughtToFront);
  EXPECT_FALSE(run->pending());

  // Their later end does not bring the postponed import back.
  servicesEnd();
  desktop.advance(importDelay + importExitBound);
  EXPECT_EQ(alertMessages().size(), 2u);
  EXPECT_FALSE(imported());
  EXPECT_EQ(serviceStarts, 0);
}

TEST_F(ImportSelection, ARefusedStopPostponesTheImport) {
  const struct {
    const char* what;
    std::string output;
    std::string shown;
  } cases[] = {
      {"with a reason", "Session \"Keynote\" is Live.\n", "Session \"Keynote\" is Live.\n"},
      {"without output", "", "Put live sessions on Standby first."},
      {"with blanks only", " \n\t\n", " \n\t\n"},
  };
  serving = true;
  childHeld = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop.alerts.clear();
    stopReply = StopReply{false, c.output};
    choose(earlier);

    importEarlier();
    ASSERT_TRUE(desktop.runUntil([&] { return desktop.alerts.size() == 2; }));
    desktop.advance(importDelay + importExitBound);

    ASSERT_THAT(alertMessages(), ElementsAre("Import show data?", "Import postponed"));
    EXPECT_EQ(desktop.alerts[1].alert.informativeText, c.shown);
    EXPECT_THAT(desktop.alerts[1].alert.buttons, IsEmpty());
    EXPECT_TRUE(desktop.alerts[1].broughtToFront);
    EXPECT_FALSE(run->pending());
    EXPECT_FALSE(imported());
  }
  EXPECT_EQ(stopCalls, 3);
  EXPECT_EQ(serviceStarts, 0);
}

TEST_F(ImportSelection, ASecondImportWhileOneIsPendingIsRefused) {
  confirmImportAndWaitForTheStop();
  desktop.alerts.clear();

  importEarlier();

  ASSERT_EQ(desktop.alerts.size(), 1u);
  EXPECT_EQ(desktop.alerts[0].alert.messageText, "Import in progress");
  EXPECT_EQ(desktop.alerts[0].alert.informativeText,
            "An import is already waiting for the show services to stop.");
  EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  EXPECT_EQ(desktop.panels.size(), 1u);
  EXPECT_EQ(stopCalls, 1);

  // The first import still runs, once.
  servicesEnd();
  desktop.advance(importDelay + importExitBound);
  ASSERT_TRUE(desktop.runUntil([&] { return alertMessages().size() == 2; }));
  EXPECT_THAT(alertMessages(), ElementsAre("Import in progress", "Import complete"));
  EXPECT_TRUE(imported());

  // Afterwards the command works again.
  importEarlier();
  EXPECT_EQ(desktop.panels.size(), 2u);
}

}  // namespace
}  // namespace vessaro::testing
