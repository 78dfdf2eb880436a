#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace vessaro::platform {

// What a later copy of the program asks the running one over the single-instance socket, and
// the answers. Each request and answer is one line; anything else is dropped.
inline constexpr std::string_view reopenRequest = "vessaro reopen 1\n";
inline constexpr std::string_view reopenAnswer = "ok\n";
// The running copy answers once its quit gate has decided.
inline constexpr std::string_view quitRequest = "vessaro quit 1\n";
inline constexpr std::string_view quitAcceptedAnswer = "quit\n";
inline constexpr std::string_view quitRefusedAnswer = "refused\n";

struct InstanceAnswer {
  enum class Kind {
    answered,    // `line` holds the answer, with its newline
    notRunning,  // nothing listens on the socket
    failed       // `whyNot` says what went wrong
  };
  Kind kind = Kind::failed;
  std::string line;
  std::string whyNot;
};

// Sends one request to the copy listening on `socket` and waits up to `limit` for its answer
// line. Needs no display and no event loop.
InstanceAnswer askRunningInstance(const std::filesystem::path& socket, std::string_view request,
                                  std::chrono::milliseconds limit);

}  // namespace vessaro::platform
