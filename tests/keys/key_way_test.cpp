/*
 * Runs line commands through each way of pressing keys and checks the exact low-level calls that
 * result. A Sender owns a way, the way owns a recorder in place of the device or display, and the
 * recorder appends to a vector in the test. That vector is declared before the sender, so it
 * outlives the pointer the recorder keeps and stays readable after the recorder is moved away.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input.h>

#include "keys/recording_ways.h"
#include "keys/sender.h"

namespace vessaro::keys {
namespace {

using testing::RecordingOutput;
using testing::RecordingWriter;

// What each command must press, as presentation programs and clickers expect it.
struct Expected {
  const char* command;
  unsigned short evdevCode;
  unsigned long symbol;
};
// Both ways are checked against this one table, so a command cannot come to mean different keys on
// Wayland and X11.
constexpr Expected commands[] = {
    {"next", KEY_PAGEDOWN, XK_Next}, {"previous", KEY_PAGEUP, XK_Prior},
    {"first", KEY_HOME, XK_Home},    {"last", KEY_END, XK_End},
    {"start", KEY_F5, XK_F5},        {"end", KEY_ESC, XK_Escape},
    {"blank", KEY_B, XK_b},
};

LineReader::Line line(const char* text) {
  return {text, false};
}

TEST(UinputWay, EachCommandIsOneWriteOfDownReportUpReport) {
  std::vector<std::vector<input_event>> writes;
  auto sender = Sender::ready(
      std::make_unique<UinputWay>(std::make_unique<RecordingWriter>(&writes)), "uinput");
  for (const auto& c : commands) {
    // The recorder only appends, so without this the count of one write would fail from the second
    // command on.
    writes.clear();
    EXPECT_EQ(sender.answer(line(c.command)), "ok") << c.command;
    ASSERT_EQ(writes.size(), 1u) << c.command;
    const auto& events = writes[0];
    ASSERT_EQ(events.size(), 4u) << c.command;
    const struct {
      unsigned short type, code;
      // For EV_KEY, 1 is down and 0 is up. Each SYN_REPORT closes a report, which keeps the press
      // and the release two separate changes.
      int value;
    } wanted[] = {{EV_KEY, c.evdevCode, 1},
                  {EV_SYN, SYN_REPORT, 0},
                  {EV_KEY, c.evdevCode, 0},
                  {EV_SYN, SYN_REPORT, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(events[i].type, wanted[i].type) << c.command << " event " << i;
      EXPECT_EQ(events[i].code, wanted[i].code) << c.command << " event " << i;
      EXPECT_EQ(events[i].value, wanted[i].value) << c.command << " event " << i;
    }
  }
}

TEST(UinputWay, AFailedWriteIsAnsweredWithItsReason) {
  std::vector<std::vector<input_event>> writes;
  auto writer = std::make_unique<RecordingWriter>(&writes);
  // Set before the move below, which leaves this pointer null.
  writer->failure = "The key press could not be sent through the key device (No such device).";
  auto sender = Sender::ready(std::make_unique<UinputWay>(std::move(writer)), "uinput");
  EXPECT_EQ(sender.answer(line("next")),
            "error The key press could not be sent through the key device (No such device).");
}

TEST(XTestWay, EachCommandFakesDownAndUpThenFlushesOnce) {
  std::vector<std::string> calls;
  auto sender =
      Sender::ready(std::make_unique<XTestWay>(std::make_unique<RecordingOutput>(&calls)), "xtest");
  for (const auto& c : commands) {
    calls.clear();
    EXPECT_EQ(sender.answer(line(c.command)), "ok") << c.command;
    // The recorder gives 42 for any symbol, so "next" should record "code 65365", "down 42", "up
    // 42", "flush".
    const std::vector<std::string> wanted = {"code " + std::to_string(c.symbol), "down 42", "up 42",
                                             "flush"};
    EXPECT_EQ(calls, wanted) << c.command;
  }
}

// A failed lookup must stop before any key goes down, while a failed flush is only known once both
// halves are queued.
TEST(XTestWay, FailuresPressNothingHalfway) {
  struct Case {
    const char* what;
    std::optional<unsigned> code;
    std::optional<std::string> lookupFailure, flushFailure;
    std::vector<std::string> calls;
    std::string answer;
  };
  const std::string lost = "The X display \":3\" was lost, so key presses cannot be sent.";
  const std::string pageDown = "code " + std::to_string(XK_Next);
  const Case cases[] = {
      {"a key the keyboard map lacks",
       0u,
       {},
       {},
       {pageDown},
       "error The key Page Down is not on the X display's keyboard map, so it cannot be pressed."},
      {"a display lost before the press", {}, lost, {}, {pageDown}, "error " + lost},
      {"a display lost while flushing",
       {},
       {},
       lost,
       {pageDown, "down 42", "up 42", "flush"},
       "error " + lost},
  };
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    auto output = std::make_unique<RecordingOutput>(&calls);
    // Tests whether a code is given, not its value: 0u still replaces the default 42, and 0 is how
    // Xlib reports a symbol without a key.
    if (c.code) output->code = *c.code;
    output->lookupFailure = c.lookupFailure;
    output->flushFailure = c.flushFailure;
    auto sender = Sender::ready(std::make_unique<XTestWay>(std::move(output)), "xtest");
    EXPECT_EQ(sender.answer(line("next")), c.answer) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
  }
}

}  // namespace
}  // namespace vessaro::keys
