#include <gtest/gtest.h>

#include "keys/commands.h"
#include "keys/recording_ways.h"
#include "keys/sender.h"

namespace vessaro::keys {
namespace {

using testing::RecordingWay;

struct Answered {
  std::vector<std::string> answers;
  std::vector<Key> pressed;
};

// Feeds the chunks as they might arrive from the pipe and collects the answers.
Answered answerChunks(const std::vector<std::string>& chunks) {
  Answered result;
  auto sender = Sender::ready(std::make_unique<RecordingWay>(&result.pressed), "test");
  LineReader reader(longestCommandLine);
  for (const auto& chunk : chunks) {
    EXPECT_TRUE(reader.feed(chunk, [&](const LineReader::Line& line) {
      result.answers.push_back(sender.answer(line));
      return true;
    }));
  }
  return result;
}

TEST(CommandInput, LinesAreAnsweredInOrderWhateverTheChunks) {
  const std::string unknownLong = "error Unknown command \"" + std::string(32, 'x') + "\".";
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> answers;
    std::vector<Key> pressed;
  };
  const Case cases[] = {
      {"every command in one chunk",
       {"next\nprevious\nfirst\nlast\nstart\nend\nblank\n"},
       {"ok", "ok", "ok", "ok", "ok", "ok", "ok"},
       {Key::pageDown, Key::pageUp, Key::home, Key::end, Key::f5, Key::escape, Key::b}},
      {"a command cut across reads",
       {"ne", "x", "t\npre", "vious\n"},
       {"ok", "ok"},
       {Key::pageDown, Key::pageUp}},
      {"a line break of another system", {"next\r\n"}, {"ok"}, {Key::pageDown}},
      {"an unfinished line waits", {"next\nprev"}, {"ok"}, {Key::pageDown}},
      {"not quite a command",
       {"Next\nnext \n\nnextt\n"},
       {"error Unknown command \"Next\".", "error Unknown command \"next \".",
        "error Unknown command \"\".", "error Unknown command \"nextt\"."},
       {}},
      {"control characters and broken bytes are left out of the quote",
       {"ne\x1b[2Jxt\xff\xfe\t\n"},
       {"error Unknown command \"ne[2Jxt\"."},
       {}},
      {"an over-long line that starts with a command presses nothing",
       {"next" + std::string(61, ' ') + "\n"},
       {"error Unknown command \"next" + std::string(28, ' ') + "\"."},
       {}},
      {"an endless line is bounded and the next line still counts",
       {std::string(4096, 'x'), std::string(1 << 20, 'x'), "\nnext\n"},
       {unknownLong, "ok"},
       {Key::pageDown}},
  };
  for (const auto& c : cases) {
    const auto result = answerChunks(c.chunks);
    EXPECT_EQ(result.answers, c.answers) << c.what;
    EXPECT_EQ(result.pressed, c.pressed) << c.what;
  }
}

TEST(CommandInput, WithoutAWayEveryCommandGetsTheReason) {
  auto sender = Sender::unavailable("No display was found, so nothing can be pressed.");
  EXPECT_EQ(sender.firstLine(), "unavailable No display was found, so nothing can be pressed.");
  for (const char* command : {"next", "previous", "first", "last", "start", "end", "blank"}) {
    EXPECT_EQ(sender.answer({command, false}),
              "error No display was found, so nothing can be pressed.")
        << command;
  }
  EXPECT_EQ(sender.answer({"jump", false}), "error Unknown command \"jump\".");
}

TEST(CommandInput, AStoppingVisitorLeavesTheRestUnread) {
  LineReader reader(longestCommandLine);
  std::vector<std::string> seen;
  EXPECT_FALSE(reader.feed("next\nprevious\nfirst\n", [&](const LineReader::Line& line) {
    seen.emplace_back(line.text);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"next", "previous"}));
}

}  // namespace
}  // namespace vessaro::keys
