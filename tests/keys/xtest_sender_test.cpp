/*
 * Runs the key sender as a child process on a private X display and checks both ends of its work.
 * Commands go in as lines through its input, answers are read back line by line, and a recorder
 * client or the display's key state shows what was pressed. The fixture starts the display before
 * a test body runs, since the children learn its name from environment(). The later tests disturb
 * a sender by kill, stop signal, changed keyboard map or lost display, then look at its answers
 * and its exit.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "keys/sender_process.h"
#include "keys/virtual_display.h"
#include "keys/x_keyboard.h"
#include "support/process_stats.h"

namespace vessaro::keys {
namespace {

using testing::ChildProgram;
using testing::VirtualDisplay;

// The sender on a private X display, as the show services start it on an X11 desktop.
class XTestSender : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    display_ = VirtualDisplay::start(whyNot);
    VESSARO_REQUIRE(display_, whyNot);
  }

  std::vector<std::string> environment() const {
    return {"PATH=/usr/bin:/bin", "XDG_SESSION_TYPE=x11", "DISPLAY=" + display_->name()};
  }

  std::unique_ptr<ChildProgram> startSender() {
    auto sender = std::make_unique<ChildProgram>(ChildProgram::Options{
        testing::senderArguments(testing::noDevice), environment(), std::nullopt});
    // The greeting has to be read here, or a test would take it for the answer to its first
    // command. EXPECT is used because a GoogleTest ASSERT cannot stand in a function that returns
    // a value.
    EXPECT_EQ(sender->readLine(), "ready xtest") << sender->errorOutput();
    return sender;
  }

  // An empty result also proves that the display answered: one that cannot be opened gives {-1},
  // which is not empty.
  std::vector<int> keysDown() const { return testing::keysDown(display_->name()); }

  // Held by the fixture, so it outlives the senders and recorders, which are locals of the test
  // bodies.
  std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(XTestSender, EachCommandPressesAndReleasesItsKeyInTheWindowInFront) {
  ChildProgram recorder({{VESSARO_KEY_RECORDER}, environment(), std::nullopt});
  // The recorder has to be ready before the first command is sent, or it could miss that key.
  ASSERT_EQ(recorder.readLine(), "ready") << recorder.errorOutput();
  auto sender = startSender();

  const struct {
    const char* command;
    const char* key;
  } cases[] = {{"next", "Next"}, {"previous", "Prior"}, {"first", "Home"}, {"last", "End"},
               {"start", "F5"},  {"end", "Escape"},     {"blank", "b"}};
  for (const auto& c : cases) {
    // One command, one answer and two recorder lines are read in each pass, which keeps both
    // streams in step: "next" gives "ok", then "press Next" and "release Next".
    ASSERT_TRUE(sender->write(std::string(c.command) + "\n"));
    EXPECT_EQ(sender->readLine(), "ok") << c.command;
    EXPECT_EQ(recorder.readLine(), std::string("press ") + c.key) << c.command;
    EXPECT_EQ(recorder.readLine(), std::string("release ") + c.key) << c.command;
  }
  // Nothing is pressed for a line that is no command.
  ASSERT_TRUE(sender->write("jump\nnext\n"));
  EXPECT_EQ(sender->readLine(), "error Unknown command \"jump\".");
  EXPECT_EQ(sender->readLine(), "ok");
  // Events come in order, so a key pressed for "jump" would be read here in place of Next.
  EXPECT_EQ(recorder.readLine(), "press Next");

  sender->closeInput();
  EXPECT_EQ(sender->waitForExit(), 0);
  EXPECT_TRUE(keysDown().empty());
}

TEST_F(XTestSender, ASenderKilledAtAnyMomentLeavesNoKeyDown) {
  std::random_device seedSource;
  // Kept for the failure message: the same seed draws the same counts and pauses again, though the
  // timing of the processes still differs.
  const auto seed = seedSource();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> answersBeforeKill(0, 40);
  std::uniform_int_distribution<int> pauseMicroseconds(0, 2000);
  std::string stream;
  // 200 commands against at most 40 answers read, so the kill is likely to land while the sender
  // still has work.
  for (int i = 0; i < 200; ++i) stream += (i % 2 == 0) ? "next\n" : "blank\n";

  for (int round = 0; round < 25; ++round) {
    auto sender = startSender();
    ASSERT_TRUE(sender->write(stream));
    const int wait = answersBeforeKill(random);
    for (int i = 0; i < wait; ++i) ASSERT_EQ(sender->readLine(), "ok");
    std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(random)));
    sender->signal(SIGKILL);
    // 128 + 9 = 137 shows that the signal ended the sender and that it had not left by itself.
    ASSERT_EQ(sender->waitForExit(), 128 + SIGKILL);
    // The server may still be working through what the sender sent; a key left down stays.
    std::vector<int> down;
    EXPECT_TRUE(vessaro::testing::waitFor(
        [&] {
          // Stored outside the lambda so that the failure message can name what was still down.
          down = keysDown();
          return down.empty();
        },
        std::chrono::seconds(2)))
        << "round " << round << " (seed " << seed << "): " << down.size()
        << " key(s) down, the first with code " << down.front();
  }
}

TEST_F(XTestSender, AStopSignalFinishesTheCommandInHandThenEndsCleanly) {
  // Far more commands than the sender answers before the signal arrives (each takes tens of
  // microseconds), yet few enough bytes for the pipe to hold them all.
  constexpr int commands = 12000;
  std::string stream;
  // Four bytes a command make 48000 bytes, which fit in the 65536 of a default Linux pipe, so the
  // write does not wait for the sender to read.
  for (int i = 0; i < commands; ++i) stream += "end\n";
  for (int signal : {SIGTERM, SIGINT}) {
    auto sender = startSender();
    ASSERT_TRUE(sender->write(stream));
    // The first answer proves that the sender is working through the stream when the signal comes.
    ASSERT_EQ(sender->readLine(), "ok");
    sender->signal(signal);
    EXPECT_EQ(sender->waitForExit(), 0) << strsignal(signal);
    // Every answer given is whole, and fewer than all: the rest was left.
    int answers = 1;
    // Reads what was left in the pipe after the exit. The count starts at 1 for the answer read
    // before the signal.
    while (auto line = sender->readLine(std::chrono::milliseconds(200))) {
      EXPECT_EQ(*line, "ok");
      ++answers;
    }
    EXPECT_LT(answers, commands) << strsignal(signal);
    EXPECT_TRUE(keysDown().empty()) << strsignal(signal);
  }
}

TEST_F(XTestSender, ANewKeyboardMapIsFollowed) {
  constexpr unsigned long next = 0xff56;  // XK_Next
  auto sender = startSender();
  ASSERT_TRUE(sender->write("next\n"));
  // Waiting for this answer makes sure the sender has already pressed the key under the old map.
  ASSERT_EQ(sender->readLine(), "ok");
  // Another layout without the key: pressing its old key code would press something else.
  const int code = testing::keyCodeOf(display_->name(), next);
  ASSERT_NE(code, 0);
  testing::setKeySymbol(display_->name(), code, 0);
  ASSERT_TRUE(sender->write("next\n"));
  EXPECT_EQ(sender->readLine(),
            "error The key Page Down is not on the X display's keyboard map, so it cannot be "
            "pressed.");
  // Back again.
  testing::setKeySymbol(display_->name(), code, next);
  ASSERT_TRUE(sender->write("next\n"));
  EXPECT_EQ(sender->readLine(), "ok");
}

TEST_F(XTestSender, ALostDisplayIsAnsweredWithTheReasonAndTheSenderGoesOn) {
  auto sender = startSender();
  ASSERT_TRUE(sender->write("next\n"));
  ASSERT_EQ(sender->readLine(), "ok");
  display_->stop();
  const std::string lost = "error The X display \"" + display_->name() +
                           "\" was lost, so key presses cannot be sent: start Vessaro in the "
                           "desktop session that shows the presentation.";
  // Asked twice, since the first failure must neither end the sender nor change what it answers.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(sender->write("previous\n"));
    EXPECT_EQ(sender->readLine(), lost) << sender->errorOutput();
  }
  sender->closeInput();
  EXPECT_EQ(sender->waitForExit(), 0);
}

TEST_F(XTestSender, ADisplayThatCannotBeReachedIsSaidFirst) {
  // Built by hand because startSender() expects "ready". The newline in DISPLAY comes back as a
  // question mark: answers are lines, and a raw newline would cut this one in two.
  ChildProgram sender({testing::senderArguments(testing::noDevice),
                       {"XDG_SESSION_TYPE=x11", "DISPLAY=:9999\n"},
                       std::nullopt});
  EXPECT_EQ(sender.readLine(),
            "unavailable The X display \":9999?\" cannot be reached, so key presses cannot be "
            "sent: start Vessaro in the desktop session that shows the presentation.");
}

}  // namespace
}  // namespace vessaro::keys
