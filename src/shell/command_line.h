#pragma once

#include <string>
#include <vector>

namespace vessaro {

// What the program was asked to do on its command line.
struct CommandLine {
  enum class Action {
    run,      // no option: start, or hand a reopen request to the running copy
    help,     // print the usage and end
    version,  // print the version and end
    quit,     // ask the running copy to quit through its quit gate
    invalid   // a one-line reason is in `error`
  };
  Action action = Action::run;
  std::string error;
};

// Exit statuses of the program besides 0 and 1 (a start that failed).
inline constexpr int exitBadUsage = 2;
// `--quit`: the running copy refused (a session is live), none runs, or it did not answer.
inline constexpr int exitQuitRefused = 1;
inline constexpr int exitNotRunning = 3;
inline constexpr int exitNoAnswer = 4;

// Reads the arguments that follow the program's name. Each option may be given once; "--help"
// wins over anything else, so that a confused command line still gets its explanation.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

std::string usageText();
std::string versionText(const std::string& version);

}  // namespace vessaro
