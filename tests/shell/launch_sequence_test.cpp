/*
 * Runs the program's launch against a fake desktop and checks what it leaves behind: both menus,
 * the status item's button, the data folder's permission bits, the started services and the order
 * of desktop events. A test arranges folders and desktop settings first and then calls launch(),
 * because the launch acts on them as it runs. Later steps choose menu entries or pump the main
 * queue, which is how the end of the services reaches the controller. The tests about folder
 * ownership launch in a child process and get only an integer back. Teardown ends the services
 * before it counts the controller's owners.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "permissions/permission_texts.h"
#include "support/child_processes.h"
#include "support/controller_fixture.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro {
namespace {

using platform::MenuAction;
using platform::MenuTarget;
using testing::FakeDesktop;

// One row of an expected menu. The tests fill it by position, so the order of the fields matters:
// {"Quit Vessaro", quit, "q", application} is title, action, key, target.
struct ExpectedItem {
  std::string title;  // empty with no action: a separator
  MenuAction action;
  std::string key;
  MenuTarget target;
};

const ExpectedItem separator{"", MenuAction::none, "", MenuTarget::none};

// Compares entry by entry, in order. The size check is fatal because the loop indexes the menu
// with the expected list's positions. A fatal failure leaves only this function, so the calling
// test still goes on.
void expectMenu(const platform::Menu& menu, const std::vector<ExpectedItem>& expected) {
  ASSERT_EQ(menu.items().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const auto& item = *menu.items()[i];
    const auto& want = expected[i];
    // Both conditions are needed: an untitled entry with an action is no separator, and neither is
    // the state line, which has a title but no action.
    const bool wantSeparator = want.title.empty() && want.action == MenuAction::none;
    EXPECT_EQ(item.isSeparator(), wantSeparator);
    EXPECT_EQ(item.title(), want.title);
    EXPECT_EQ(item.action(), want.action);
    EXPECT_EQ(item.keyEquivalent(), want.key);
    EXPECT_EQ(item.target(), want.target);
  }
}

// The launch makes the data folder itself.
class LaunchSequenceTest : public testing::ControllerFixture {
 protected:
  LaunchSequenceTest() : ControllerFixture({.createDataDir = false}) {}
  // Once the children are gone, nothing of the program keeps the controller.
  void TearDown() override {
    ControllerFixture::TearDown();
    // A test may have released the controller itself, as MenuItemsDoNotKeepTheControllerAlive
    // does; then there is no owner left to count.
    if (controller != nullptr) expectOnlyTheTestOwnsTheController();
  }
  void expectOnlyTheTestOwnsTheController() const {
    // weak_from_this() adds no owner, so the count covers shared owners alone. A callback still
    // holding a shared_ptr would make it 2.
    EXPECT_EQ(controller->weak_from_this().use_count(), 1);  // the test's own owner only
  }

  // The services may still be starting when this returns. A test that needs their end runs the
  // desktop until launcher() is null.
  void launch() { desktop.run(); }
  // The status menu's first line.
  std::string stateTitle() const { return statusMenu().items().front()->title(); }
};

// The unprivileged user may enter the installation; the data folder is open to everyone.
class DataFolderOwnerTest : public LaunchSequenceTest {
 protected:
  DataFolderOwnerTest() {
    ::chmod(install.root().c_str(), 0755);
    // The folder exists before the launch here, so its owner and mode are the test's choice. The
    // mode is set separately because creation is subject to the umask: under 022 a new folder gets
    // 0755, not 0777.
    std::filesystem::create_directories(install.paths().dataDir);
    ::chmod(install.paths().dataDir.c_str(), 0777);
  }
};

TEST_F(DataFolderOwnerTest, AnOwnDataFolderOpenToOthersIsMadePrivateAtLaunch) {
  // Done before the change of user, since giving a folder to another user needs privileges that
  // the unprivileged user lacks.
  testing::giveToUnprivilegedUser(dataDir().c_str());
  const int alerts = testing::runAsUnprivilegedUser([&] {
    // Taken before the launch adds threads, so that the wait below has a count to come back to.
    const int threadsInChild = testing::baselineThreadCount();
    launch();
    // Counted before the services are killed, so that an alert caused by their forced end cannot
    // enter the result.
    const int shown = static_cast<int>(desktop.alerts.size());
    // The services the launch started end before the child does, threads and all.
    if (const auto& child = launcher()) {
      child->signalProcessGroup(platform::Signal::kill);
    }
    // The kill alone does not clear launcher(); the desktop has to run until the controller has
    // taken note of the end.
    desktop.runUntil([&] { return launcher() == nullptr; });
    testing::waitFor([&] {
      // Draining inside the wait lets work that the ending threads post to the main queue run
      // while they wind down.
      desktop.drainMainQueue();
      return testing::threadCount() <= threadsInChild;
    });
    return shown;
  });
  EXPECT_EQ(alerts, 0);
  // The mode is read back from the file system, so the parent sees what the child's launch did to
  // the folder.
  EXPECT_EQ(testing::permissionBits(dataDir()), 0700u);
}

TEST_F(DataFolderOwnerTest, ADataFolderOfAnotherUserIsRefusedAndNothingIsWrittenIntoIt) {
  // The folder keeps the test's own user as owner, yet its mode 0777 would let the child write
  // into it: ownership alone must cause the refusal. Each failed check returns its own number, so
  // an answer of 4 means that the alert was right but the program did not end.
  const int answer = testing::runAsUnprivilegedUser([&] {
    launch();
    // The program ends once the person has closed the alert.
    desktop.drainMainQueue();
    if (desktop.alerts.size() != 1) return 1;
    const auto& alert = desktop.alerts[0].alert;
    if (alert.messageText != "Vessaro cannot use its data folder") return 2;
    if (alert.informativeText.find(dataDir().string() + " belongs to another user") ==
        std::string::npos) {
      return 3;
    }
    if (!desktop.ended) return 4;
    if (launcher() != nullptr) return 5;
    return 0;
  });
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dataDir()));
  // Still 0777: a refused folder does not have its mode tightened either.
  EXPECT_EQ(testing::permissionBits(dataDir()), 0777u);
}

TEST_F(LaunchSequenceTest, ApplicationMenu) {
  launch();

  ASSERT_NE(desktop.mainMenu, nullptr);
  // The main menu holds one untitled entry, and the visible name and the commands are in its
  // submenu.
  ASSERT_EQ(desktop.mainMenu->items().size(), 1u);
  const auto& holder = *desktop.mainMenu->items().front();
  EXPECT_EQ(holder.title(), "");
  ASSERT_NE(holder.submenu(), nullptr);
  EXPECT_EQ(holder.submenu()->title(), "Vessaro");
  expectMenu(*holder.submenu(), {
                                    {"About Vessaro", MenuAction::about, "", MenuTarget::none},
                                    separator,
                                    {"Hide Vessaro", MenuAction::hide, "h", MenuTarget::none},
                                    separator,
                                    {"Quit Vessaro", MenuAction::quit, "q", MenuTarget::none},
                                });
}

TEST_F(LaunchSequenceTest, StatusMenu) {
  launch();

  ASSERT_NE(desktop.lastStatusItem, nullptr);
  ASSERT_NE(desktop.lastStatusItem->menu, nullptr);
  const auto& menu = statusMenu();
  // The list has 13 entries, separators included. Other tests check that number alone, so adding
  // or removing an entry means changing them too.
  expectMenu(
      menu,
      {
          {"Vessaro \u00B7 Starting\u2026", MenuAction::none, "", MenuTarget::none},
          separator,
          {"Open Show Control", MenuAction::command, "o", MenuTarget::controller},
          {"Open Cloud Workspace", MenuAction::command, "", MenuTarget::controller},
          separator,
          {"Start Show Services", MenuAction::command, "", MenuTarget::controller},
          {std::string(permissionTexts.menuEntry), MenuAction::command, "", MenuTarget::controller},
          {"Show Data Folder", MenuAction::command, "", MenuTarget::controller},
          {"Show Log", MenuAction::command, "", MenuTarget::controller},
          {"Import From Earlier Version\u2026", MenuAction::command, "", MenuTarget::controller},
          separator,
          {"Start at Login", MenuAction::command, "", MenuTarget::controller},
          {"Quit Vessaro", MenuAction::quit, "q", MenuTarget::application},
      });
  // The state line is first and disabled; every command is offered.
  for (std::size_t i = 0; i < menu.items().size(); ++i) {
    // Separators must report enabled as well: entry 2 is one, and only index 0 is expected to be
    // disabled.
    EXPECT_EQ(menu.items()[i]->isEnabled(), i != 0) << "entry " << i + 1;
  }
  // It is the live one: the services' end shows in it.
  ASSERT_TRUE(desktop.runUntil([&] { return launcher() == nullptr; }));
  EXPECT_EQ(stateTitle(), "Vessaro \u00B7 Stopped");
}

TEST_F(LaunchSequenceTest, StatusMenuQuitGoesToTheApplication) {
  launch();
  // The next event will land at this index. With one event recorded by the launch, the choice must
  // add "terminate" at events[1].
  const auto eventsBefore = desktop.events.size();

  desktop.choose(*entry("Quit Vessaro"));

  EXPECT_EQ(desktop.terminateRequests, 1);
  ASSERT_GT(desktop.events.size(), eventsBefore);
  EXPECT_EQ(desktop.events[eventsBefore], "terminate");
}

TEST_F(LaunchSequenceTest, CommandItemsReachTheirOperations) {
  // Decides what the permission entry shows: with key presses allowed it is goodMessage, which the
  // third case expects.
  desktop.allowsKeyPresses = true;
  launch();
  struct Case {
    std::string title;
    // The lambdas capture by reference and run after the choice, so they see the desktop as the
    // command left it.
    std::function<bool()> happened;
  };
  const Case cases[] = {
      {"Open Cloud Workspace",
       [&] {
         return desktop.openedURLs ==
                std::vector<std::string>{"https://cloud.example.com/workspace"};
       }},
      {"Show Data Folder",
       [&] {
         return desktop.revealed == std::vector<std::vector<std::filesystem::path>>{{dataDir()}};
       }},
      {std::string(permissionTexts.menuEntry),
       [&] {
         return desktop.alerts.size() == 1 &&
                desktop.alerts[0].alert.messageText == permissionTexts.goodMessage;
       }},
      {"Import From Earlier Version\u2026", [&] { return desktop.panels.size() == 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The cases compare whole lists, so records of the launch or of an earlier case would make
    // them fail.
    desktop.openedURLs.clear();
    desktop.revealed.clear();
    desktop.alerts.clear();
    desktop.panels.clear();
    desktop.choose(*entry(c.title));
    desktop.drainMainQueue();  // the folder panel shows from the main queue
    EXPECT_TRUE(c.happened());
  }

  // The two start commands, once the first run has ended, start the services again.
  for (const std::string title : {"Start Show Services", "Open Show Control"}) {
    SCOPED_TRACE(title);
    // On the first turn this waits for the launch's services to end, on the second for those the
    // first command started. Without the wait, "Starting" could be left over from the earlier run.
    ASSERT_TRUE(desktop.runUntil([&] { return launcher() == nullptr; }));
    ASSERT_EQ(stateTitle(), "Vessaro \u00B7 Stopped");
    desktop.choose(*entry(title));
    EXPECT_EQ(stateTitle(), "Vessaro \u00B7 Starting\u2026");
    EXPECT_NE(launcher(), nullptr);
  }
}

TEST_F(LaunchSequenceTest, MenuItemsDoNotKeepTheControllerAlive) {
  desktop.allowsKeyPresses = true;
  launch();
  const auto item = entry("Open Cloud Workspace");
  const std::weak_ptr<AppDelegate> watched = controller;
  // Running services can hold the controller, so they have to end before its owners are counted.
  endChildren();
  expectOnlyTheTestOwnsTheController();
  // The count was 1 with the delegate set, so the desktop is no shared owner. Its link is cleared
  // before the controller goes.
  desktop.setDelegate(nullptr);
  controller.reset();

  EXPECT_TRUE(watched.expired());
  // With a live controller this choice opens the workspace address; now it must do nothing, and
  // must not crash.
  desktop.choose(*item);
  EXPECT_TRUE(desktop.openedURLs.empty());
}

TEST_F(LaunchSequenceTest, DataDirectoryCreatedForTheOwnerOnly) {
  const auto support = install.root() / "support";
  // With the parent gone too, the launch has to create both levels, and each must come out as
  // 0700.
  std::filesystem::remove_all(support);

  launch();

  ASSERT_TRUE(std::filesystem::is_directory(dataDir()));
  EXPECT_EQ(testing::permissionBits(support), 0700u);
  EXPECT_EQ(testing::permissionBits(dataDir()), 0700u);
}

TEST_F(LaunchSequenceTest, AnExistingDataDirectoryIsMadePrivateItsParentIsLeftAlone) {
  const auto support = install.root() / "support";
  std::filesystem::create_directories(dataDir());
  // 0751 differs from the 0700 the launch gives to folders it creates, so a change to the parent
  // would show.
  std::filesystem::permissions(support, std::filesystem::perms(0751));
  std::filesystem::permissions(dataDir(), std::filesystem::perms(0755));

  launch();

  EXPECT_EQ(testing::permissionBits(support), 0751u);
  EXPECT_EQ(testing::permissionBits(dataDir()), 0700u);
}

TEST_F(LaunchSequenceTest, DataDirectoryInTheWayDoesNotStopTheLaunch) {
  // A regular file takes the folder's path, so the folder cannot be created. The launch must keep
  // the file and still reach its last steps.
  testing::writeFile(dataDir(), "not a folder\n");

  launch();

  EXPECT_TRUE(std::filesystem::is_regular_file(dataDir()));
  EXPECT_TRUE(desktop.alerts.empty());
  ASSERT_NE(desktop.mainMenu, nullptr);
  ASSERT_NE(desktop.lastStatusItem, nullptr);
  ASSERT_NE(desktop.lastStatusItem->menu, nullptr);
  EXPECT_EQ(statusMenu().items().size(), 13u);
  EXPECT_NE(launcher(), nullptr);
  EXPECT_EQ(stateTitle(), "Vessaro \u00B7 Starting\u2026");
  EXPECT_EQ(desktop.keyPressHelpShown, 1);
}

TEST_F(LaunchSequenceTest, IconIsTheTemplateResourceOrTheSystemSymbol) {
  struct Case {
    bool haveResource;
    platform::Image::Kind kind;
    std::string name;
    bool isTemplate;
    int size;
  };
  const Case cases[] = {
      {true, platform::Image::Kind::resource, "MenuBarIcon", true, 18},
      {false, platform::Image::Kind::systemSymbol, "play.rectangle.fill", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own desktop and controller, because the image is chosen while the launch
    // runs.
    FakeDesktop desk;
    install.configure(desk);
    if (c.haveResource) desk.resourceImages = {"MenuBarIcon"};
    auto launched = install.makeController(desk);
    desk.run();

    const auto* button = desk.lastStatusItem->fakeButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->image.has_value());
    EXPECT_EQ(button->image->kind, c.kind);
    EXPECT_EQ(button->image->name, c.name);
    EXPECT_EQ(button->image->isTemplate, c.isTemplate);
    // The resource image is set to 18 by 18; the system symbol carries no size, so both values
    // stay 0.
    EXPECT_EQ(button->image->width, c.size);
    EXPECT_EQ(button->image->height, c.size);
    EXPECT_EQ(button->image->accessibilityDescription, "Vessaro");
    // "Vessaro" at first; the launch's start of the services then shows the state in it.
    EXPECT_EQ(button->toolTip, "Vessaro \u00B7 Starting\u2026");
    // The fixture's teardown looks after its own controller only, so this one's services are ended
    // here.
    testing::endChildren(desk, launched.get(), threadsBefore);
    EXPECT_EQ(launched->weak_from_this().use_count(), 1);  // the test's own owner only
    desk.setDelegate(nullptr);
  }
}

TEST_F(LaunchSequenceTest, WithoutAButtonTheRestOfTheLaunchGoesOn) {
  desktop.statusItemHasButton = false;

  launch();

  ASSERT_NE(desktop.lastStatusItem, nullptr);
  EXPECT_EQ(desktop.lastStatusItem->button(), nullptr);
  ASSERT_NE(desktop.lastStatusItem->menu, nullptr);
  EXPECT_EQ(statusMenu().items().size(), 13u);
  EXPECT_NE(desktop.mainMenu, nullptr);
  EXPECT_NE(launcher(), nullptr);
  EXPECT_EQ(stateTitle(), "Vessaro \u00B7 Starting\u2026");
  EXPECT_EQ(desktop.keyPressHelpShown, 1);
}

TEST_F(LaunchSequenceTest, FirstVisibleTitleIsStarting) {
  // The menu is attached before the services start: it reads the word alone until they do.
  std::string attachedWith;
  // Records the title at the moment of attaching; by the time launch() returns, the start of the
  // services has already changed it.
  desktop.statusMenuAttached = [&](platform::Menu& menu) {
    attachedWith = menu.items().front()->title();
  };
  launch();
  EXPECT_EQ(attachedWith, "Starting\u2026");
  EXPECT_EQ(stateTitle(), "Vessaro \u00B7 Starting\u2026");
  EXPECT_EQ(desktop.events, (std::vector<std::string>{"prompt"}));
}

TEST_F(LaunchSequenceTest, FailedStartShowsStoppedWithTheMenuAlreadyInPlace) {
  // Without this binary the services cannot start, which leads the launch into its failure alert.
  std::filesystem::remove(install.paths().nodeBinary);
  // The failure alert shows from inside the launch: the menu is attached while it is open, and
  // the Accessibility check had not run when it showed.
  std::size_t entriesDuringAlert = 0;
  desktop.duringAlert = [&](const platform::Alert&) {
    if (desktop.lastStatusItem != nullptr && desktop.lastStatusItem->menu != nullptr) {
      // Stays 0 if the menu is not attached when the alert opens, so the 13 expected below proves
      // the order.
      entriesDuringAlert = desktop.lastStatusItem->menu->items().size();
    }
  };

  launch();
  desktop.drainMainQueue();

  EXPECT_EQ(stateTitle(), "Vessaro \u00B7 Stopped");
  EXPECT_EQ(entriesDuringAlert, 13u);
  ASSERT_EQ(desktop.events.size(), 3u);
  EXPECT_EQ(desktop.events[1], "alert:Vessaro could not start");
  EXPECT_EQ(desktop.events[2], "prompt");
}

}  // namespace
}  // namespace vessaro
