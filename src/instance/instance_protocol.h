#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vessaro::instance {

// What a later copy of the program asks the running one over the single-instance socket, and
// the answers. Each message is one line; anything else is dropped.
//
// A request is acted on only while its caller still waits for the answer:
//   caller: request line            running copy: "ready" once it has the whole request
//   caller: "go" (from now on it waits for the answer as long as acting may take)
//   running copy: acts, provided the caller is still connected, then gives the answer.
// A caller that gave up before "go" (a copy that was stopped, then continued) has hung up, and
// its request is dropped; one that sent "go" waits longer than the running copy takes to act.
inline constexpr std::string_view reopenRequest = "vessaro reopen 2\n";
inline constexpr std::string_view quitRequest = "vessaro quit 2\n";
inline constexpr std::string_view readyAnswer = "ready\n";
inline constexpr std::string_view goRequest = "go\n";
inline constexpr std::string_view reopenAnswer = "ok\n";
// The running copy answers once its quit gate has decided.
inline constexpr std::string_view quitAcceptedAnswer = "quit\n";
inline constexpr std::string_view quitRefusedAnswer = "refused\n";

// How long a caller waits for the running copy to connect and say "ready", and how long the
// running copy waits for a whole request and the "go".
inline constexpr std::chrono::milliseconds readyBound{5000};

// The file next to the socket that names the running copy's process (see InstanceMark).
inline std::filesystem::path instanceMarkPath(const std::filesystem::path& socket) {
  return std::filesystem::path(socket).replace_extension(".pid");
}

struct InstanceAnswer {
  enum class Kind {
    answered,    // `line` holds the answer, with its newline
    notRunning,  // nothing listens on the socket
    noAnswer,    // a copy holds the socket but did not say "ready" in time: it does not act
    noDecision,  // the copy took the request ("go" sent) but gave no answer in time
    failed       // the socket cannot be used
  };
  Kind kind = Kind::failed;
  std::string line;    // answered: the answer, with its newline
  std::string reason;  // every other kind but notRunning: why there is no answer, for a person
  // The running copy's process id, when known: from the connection, or else from its mark.
  std::optional<int> processId;
};

// "Vessaro (process 1234)", or "Vessaro" when the process id is not known.
std::string runningCopyName(const InstanceAnswer& answer);

}  // namespace vessaro::instance
