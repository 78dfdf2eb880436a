/*
 * Runs two menu actions and reads their effects back from the desktop double, which records opened
 * addresses and revealed paths.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "supervision/supervision_fixture.h"

namespace vessaro::testing {
namespace {

using MenuCommands = SupervisionTest;

TEST_F(MenuCommands, OpenCloudHandsTheWorkspaceAddressToTheBrowser) {
  app().openCloud();
  EXPECT_EQ(desktop.openedURLs, std::vector<std::string>{"https://cloud.example.com/workspace"});
  EXPECT_EQ(desktop.events, std::vector<std::string>{"open:https://cloud.example.com/workspace"});
}

TEST_F(MenuCommands, ShowDataRevealsTheDataFolderEvenWhenItIsMissing) {
  app().showData();
  // With the folder gone, the second call must still hand over the same path, hence two equal
  // entries below.
  std::filesystem::remove_all(dataDir());
  app().showData();
  const std::vector<std::filesystem::path> expected = {dataDir()};
  EXPECT_EQ(desktop.revealed,
            (std::vector<std::vector<std::filesystem::path>>{expected, expected}));
  EXPECT_TRUE(titles.empty());
}

}  // namespace
}  // namespace vessaro::testing
