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

TEST(SenderProgram, RefusesArgumentsItDoesNotKnow) {
  const std::vector<std::string> wrong[] = {
      {VESSARO_KEY_SENDER, "--uinput-path"},
      {VESSARO_KEY_SENDER, "--display", ":0"},
      {VESSARO_KEY_SENDER, "next"},
  };
  for (const auto& arguments : wrong) {
    ChildProgram sender({arguments, {}, std::nullopt});
    EXPECT_EQ(sender.waitForExit(), 2) << arguments[1];
    EXPECT_EQ(sender.readLine(std::chrono::milliseconds(100)), std::nullopt) << arguments[1];
    EXPECT_NE(sender.errorOutput().find("usage: vessaro-keys"), std::string::npos);
  }
}

}  // namespace
}  // namespace vessaro::keys
