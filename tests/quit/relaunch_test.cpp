#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/task.h"
#include "quit/relaunch.h"
#include "support/process_stats.h"
#include "support/temp_dir.h"

namespace vessaro {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST(Relaunch, TheNewCopyStartsOnceAfterTheOldOneHasEnded) {
  // A stand-in for the program, in a folder whose name holds blanks and quotes, that notes
  // how it was started and whether the old process was still there.
  testing::TempDir dir;
  const auto record = dir.path() / "record";
  const auto standIn = dir.path() / "Show tools 'A' \"B\"" / "vessaro relaunched";
  std::filesystem::create_directories(standIn.parent_path());

  auto oldCopy = platform::Task::create();
  oldCopy->setExecutable("/bin/sleep");
  oldCopy->setArguments({"1000"});
  ASSERT_TRUE(oldCopy->launch());
  const int oldPid = oldCopy->processIdentifier();

  testing::writeExecutable(
      standIn, "#!/bin/sh\nif kill -0 " + std::to_string(oldPid) +
                   " 2>/dev/null; then old=alive; else old=gone; fi\n"
                   "printf '%s|%s|%s|%s|%s\\n' \"$0\" \"$#\" \"$old\" \"$(pwd)\" \"$HOME\" >> '" +
                   record.string() + "'\n");

  auto command = relaunchCommand(standIn);
  EXPECT_EQ(command->executable(), "/bin/sh");
  auto arguments = command->arguments();
  ASSERT_EQ(arguments.size(), 4u);
  EXPECT_EQ(arguments[0], "-c");
  EXPECT_EQ(arguments[2], standIn.string());
  EXPECT_EQ(arguments[3], std::to_string(platform::currentProcessId()));
  EXPECT_EQ(arguments[1].find(standIn.string()), std::string::npos);

  // The stand-in old process replaces this test's own pid.
  arguments[3] = std::to_string(oldPid);
  command->setArguments(arguments);
  ASSERT_TRUE(command->launch());

  // Well past the one second it waits after the old copy: nothing while that copy lives.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(std::filesystem::exists(record));

  oldCopy->signalProcessGroup(platform::Signal::kill);
  ASSERT_TRUE(testing::waitFor([&] { return !command->isRunning(); }, 20s));
  const auto runs = lines(testing::readFile(record));
  const char* home = std::getenv("HOME");
  EXPECT_EQ(runs, (std::vector<std::string>{standIn.string() + "|0|gone|" +
                                            std::filesystem::current_path().string() + "|" +
                                            (home != nullptr ? home : "")}));
  EXPECT_EQ(command->terminationStatus(), 0);
}

}  // namespace
}  // namespace vessaro
