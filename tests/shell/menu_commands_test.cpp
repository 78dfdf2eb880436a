#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/controller_services_fixture.h"

namespace vessaro::testing {
namespace {

using MenuCommands = SupervisionTest;

TEST_F(MenuCommands, OpenCloudHandsTheWorkspaceAddressToTheBrowser) {
  app().openCloud();
  EXPECT_EQ(desktop.openedURLs, std::vector<std::string>{"https://cloud.example.com/workspace"});
  EXPECT_EQ(desktop.events, std::vector<std::string>{"open:https://cloud.example.com/workspace"});
}

TEST_F(MenuCommands, ShowDataRevealsTheDataFolderEvenWhenItIsMissing) {
  // Launched, with show services that wait: the state line reads Starting until they end.
  install.setLaunchScript(waitForFile("end"));
  desktop.run();
  ASSERT_EQ(titles, std::vector<std::string>{titleStarting});
  titles.clear();

  app().showData();
  std::filesystem::remove_all(dataDir());
  app().showData();
  const std::vector<std::filesystem::path> expected = {dataDir()};
  EXPECT_EQ(desktop.revealed,
            (std::vector<std::vector<std::filesystem::path>>{expected, expected}));
  EXPECT_TRUE(titles.empty());
}

// Each opener the menu uses that the desktop cannot carry out is told in an alert that names
// what could not be opened and where it is, after the desktop's own reason.
TEST_F(MenuCommands, AnOpenerThatFailsIsToldWithWhatAndWhere) {
  const std::string reason = "No application on this desktop opens it.";
  const auto& paths = install.paths();
  struct Case {
    std::function<void()> command;
    std::string message;
    std::string where;
  };
  const std::vector<Case> cases = {
      {[&] { app().showLog(); }, "Vessaro could not open its log",
       "The log is " + (dataDir() / "app.log").string() + "."},
      {[&] { app().showData(); }, "Vessaro could not open its data folder",
       "The data folder is " + dataDir().string() + "."},
      {[&] { app().openCloud(); }, "Vessaro could not open the cloud workspace",
       "Its address is https://cloud.example.com/workspace."},
      {[&] { app().openPermissions(); }, "Vessaro could not open its permission help page",
       "The page is " + (paths.resources / "help" / "permissions.html").string() + "."},
  };
  desktop.openFailure = reason;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    desktop.alerts.clear();
    c.command();
    ASSERT_TRUE(desktop.runUntil([&] { return !desktop.alerts.empty(); }));
    desktop.drainMainQueue();
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0].alert.messageText, c.message);
    EXPECT_EQ(desktop.alerts[0].alert.informativeText, reason + "\n\n" + c.where);
    EXPECT_TRUE(desktop.alerts[0].broughtToFront);
  }

  // An opener that opened says nothing; one whose failure comes after a quit was decided shows
  // nothing either.
  desktop.alerts.clear();
  desktop.openFailure.reset();
  for (const auto& c : cases) c.command();
  desktop.drainMainQueue();
  EXPECT_TRUE(desktop.alerts.empty());
  desktop.openFailure = reason;
  for (const auto& c : cases) c.command();
  app().applicationWillTerminate();  // the quit is decided
  desktop.drainMainQueue();
  EXPECT_TRUE(desktop.alerts.empty());
}

}  // namespace
}  // namespace vessaro::testing
