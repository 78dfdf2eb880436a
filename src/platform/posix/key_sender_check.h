#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/session_facts.h"

namespace vessaro::platform::posix {

// What the key sender said when asked whether it can press keys in a session.
struct KeySenderAnswer {
  bool ready = false;
  std::string reason;  // when not ready: one sentence, the sender's own where it gave one
};

struct KeySenderQuestion {
  std::filesystem::path sender;  // the vessaro-keys program
  std::string uinputPath;        // empty: the sender's own default
  SessionFacts facts;            // the session it is asked about, handed to it as its variables
  std::chrono::milliseconds bound = std::chrono::seconds(2);
};

// Runs `vessaro-keys --check` for the question's session and takes its answer: ready when it
// says "ready <way>" and ends with 0. A sender that cannot be started, says something else, or
// has not ended within the bound (its process group is killed then) is not ready, with the reason.
// Blocks for at most the bound.
KeySenderAnswer askKeySender(const KeySenderQuestion& question);

}  // namespace vessaro::platform::posix
