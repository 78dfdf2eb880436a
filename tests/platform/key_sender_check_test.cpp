#include <gtest/gtest.h>

#include <chrono>

#include "platform/posix/key_sender_check.h"
#include "support/process_stats.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace vessaro::platform::posix {
namespace {

using namespace std::chrono_literals;
using vessaro::testing::TempDir;

KeySenderQuestion question(const std::filesystem::path& sender) {
  return {sender, "", {"x11", "", ":7", false}, 500ms};
}

// Stand-ins for the sender, each a shell script: what it says and how it ends decide.
TEST(KeySenderCheck, ReadyOnlyWhenTheSenderSaysSoAndEndsWithZero) {
  struct Case {
    const char* what;
    std::string script;
    bool ready;
    std::string reason;  // the start of it
  };
  const Case cases[] = {
      {"ready", "echo 'ready xtest'; exit 0", true, ""},
      {"unavailable, with its reason", "echo 'unavailable No way here.'; exit 1", false,
       "No way here."},
      {"ready, but a failed end", "echo 'ready xtest'; exit 1", false,
       "The key sender {} ended with status 1 without saying that it is ready"},
      {"unavailable, but a clean end", "echo 'unavailable Odd.'; exit 0", false,
       "The key sender {} ended with status 0 "},
      {"nothing said", "exit 0", false, "The key sender {} ended with status 0 "},
      {"a way without a name", "echo 'ready '; exit 0", false, "The key sender {} ended "},
      {"killed", "kill -9 $$", false, "The key sender {} ended with status 137 "},
      {"control characters in the reason", "printf 'unavailable a\\tb\\033c\\n'; exit 1", false,
       "a?b?c"},
  };
  TempDir dir;
  const auto sender = dir.path() / "vessaro-keys";
  for (const auto& c : cases) {
    vessaro::testing::writeExecutable(sender, "#!/bin/sh\n" + c.script + "\n");
    const auto answer = askKeySender(question(sender));
    EXPECT_EQ(answer.ready, c.ready) << c.what;
    std::string reason = c.reason;
    if (const auto at = reason.find("{}"); at != std::string::npos) {
      reason.replace(at, 2, sender.string());
    }
    EXPECT_TRUE(answer.reason.starts_with(reason)) << c.what << ": " << answer.reason;
    EXPECT_EQ(answer.reason.empty(), c.ready) << c.what;
  }
}

// The sender decides from its variables: it is given the session it is asked about, whatever
// this program's own are, and the device path only where one is named.
TEST(KeySenderCheck, TheSenderIsGivenTheSessionItIsAskedAbout) {
  TempDir dir;
  const auto sender = dir.path() / "vessaro-keys";
  vessaro::testing::writeExecutable(
      sender,
      "#!/bin/sh\necho \"unavailable ${XDG_SESSION_TYPE-unset}|${WAYLAND_DISPLAY-unset}|"
      "${DISPLAY-unset}|$*\"; exit 1\n");
  const vessaro::testing::ScopedEnvironment own("DISPLAY", ":own");
  KeySenderQuestion asked{sender, "/dev/null", {"wayland", "wayland-1", "", true}, 2s};
  EXPECT_EQ(askKeySender(asked).reason, "wayland|wayland-1|unset|--check --uinput-path /dev/null");
  asked = {sender, "", {"", "", ":3", false}, 2s};
  EXPECT_EQ(askKeySender(asked).reason, "unset|unset|:3|--check");
}

TEST(KeySenderCheck, AMissingSenderIsNo) {
  TempDir dir;
  const auto missing = dir.path() / "lib" / "vessaro" / "vessaro-keys";
  const auto answer = askKeySender(question(missing));
  EXPECT_FALSE(answer.ready);
  EXPECT_NE(answer.reason.find(missing.string()), std::string::npos) << answer.reason;
  EXPECT_NE(answer.reason.find("key presses cannot be sent"), std::string::npos) << answer.reason;
}

// A sender that hangs, or leaves a child holding its output open, is given the bound and no
// more: its whole process group is killed and the answer is no.
TEST(KeySenderCheck, ASenderThatDoesNotEndIsBoundedAndItsGroupKilled) {
  const char* scripts[] = {
      "exec sleep 30",
      "sleep 30 &\necho $! > \"$(dirname \"$0\")/left\"\necho 'ready xtest'\nexit 0",
  };
  TempDir dir;
  const auto sender = dir.path() / "vessaro-keys";
  for (const char* script : scripts) {
    std::filesystem::remove(dir.path() / "left");
    vessaro::testing::writeExecutable(sender, "#!/bin/sh\n" + std::string(script) + "\n");
    const auto started = std::chrono::steady_clock::now();
    const auto answer = askKeySender(question(sender));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(answer.ready) << script;
    EXPECT_NE(answer.reason.find("gave no answer within 500 ms"), std::string::npos)
        << answer.reason;
    EXPECT_LT(took, 5s) << script;
    EXPECT_TRUE(vessaro::testing::waitFor([] {
      return vessaro::testing::childProcesses().empty();
    })) << script;
    if (std::filesystem::exists(dir.path() / "left")) {
      const int left = std::stoi(vessaro::testing::readFile(dir.path() / "left"));
      EXPECT_TRUE(vessaro::testing::waitFor([&] { return !vessaro::testing::processExists(left); }))
          << "the sender's own child was left running";
    }
  }
}

}  // namespace
}  // namespace vessaro::platform::posix
