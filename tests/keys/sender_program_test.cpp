#include <gtest/gtest.h>

#include "keys/sender_process.h"

namespace vessaro::keys {
namespace {

using testing::ChildProgram;

TEST(SenderProgram, EndsAtTheEndOfItsInputWithoutActingOnAnUnfinishedLine) {
  ChildProgram sender({testing::senderArguments(testing::noDevice), {}, std::nullopt});
  ASSERT_TRUE(sender.readLine());
  // A line cut off by the end of the pipe may be a torn command: nothing is pressed for it.
  ASSERT_TRUE(sender.write("jump\nnext"));
  sender.closeInput();
  EXPECT_EQ(sender.readLine(), "error Unknown command \"jump\".");
  EXPECT_EQ(sender.waitForExit(), 0);
  EXPECT_EQ(sender.readLine(std::chrono::milliseconds(100)), std::nullopt);
  EXPECT_NE(sender.errorOutput().find("without its line break"), std::string::npos);
}

// Unknown arguments, an option without its value, and an option given twice, with and without
// --check: the usage and status 2, and no first line.
TEST(SenderProgram, RefusesArgumentsItDoesNotKnowOrGetsTwice) {
  const std::vector<std::string> wrong[] = {
      {VESSARO_KEY_SENDER, "--uinput-path"},
      {VESSARO_KEY_SENDER, "--display", ":0"},
      {VESSARO_KEY_SENDER, "next"},
      {VESSARO_KEY_SENDER, "--check", "--check"},
      {VESSARO_KEY_SENDER, "--check", "--uinput-path"},
      {VESSARO_KEY_SENDER, "--uinput-path", "a", "--uinput-path", "b"},
  };
  for (const auto& arguments : wrong) {
    std::string shown;
    for (std::size_t i = 1; i < arguments.size(); ++i) shown += " " + arguments[i];
    ChildProgram sender({arguments, {}, std::nullopt});
    EXPECT_EQ(sender.waitForExit(), 2) << shown;
    EXPECT_EQ(sender.readLine(std::chrono::milliseconds(100)), std::nullopt) << shown;
    EXPECT_NE(sender.errorOutput().find("usage: vessaro-keys [--check]"), std::string::npos)
        << shown;
  }
}

}  // namespace
}  // namespace vessaro::keys
