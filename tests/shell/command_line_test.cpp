/*
 * Passes argument lists to parseCommandLine and compares the action and the exact error text that
 * come back, then checks the help and version texts. The parser cases sit in one table that a
 * single loop walks, so a new option needs only a new row there and its word in the help test.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessaro {
namespace {

using Action = CommandLine::Action;

// The arguments hold no program name: an empty list is the plain start. The error is empty unless
// the action is invalid.
struct Case {
  std::vector<std::string> arguments;
  Action action;
  std::string error;
};

TEST(CommandLineTest, ReadsEachOptionAndRefusesTheRestWithOneLine) {
  const Case cases[] = {
      {{}, Action::run, ""},
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"--version"}, Action::version, ""},
      {{"--quit"}, Action::quit, ""},
      // Help wins, so a confused command line still gets its explanation.
      {{"--quit", "--bogus", "--help"}, Action::help, ""},
      {{"--bogus"}, Action::invalid, "vessaro: unknown option '--bogus' (see vessaro --help)"},
      {{"-q"}, Action::invalid, "vessaro: unknown option '-q' (see vessaro --help)"},
      {{"--Quit"}, Action::invalid, "vessaro: unknown option '--Quit' (see vessaro --help)"},
      {{"--quit=now"},
       Action::invalid,
       "vessaro: unknown option '--quit=now' (see vessaro --help)"},
      {{"show"}, Action::invalid, "vessaro: unexpected argument 'show' (see vessaro --help)"},
      {{""}, Action::invalid, "vessaro: unexpected argument '' (see vessaro --help)"},
      {{"--version", "--quit"},
       Action::invalid,
       "vessaro: only one of --version and --quit may be given (see vessaro --help)"},
      {{"--quit", "--quit"},
       Action::invalid,
       "vessaro: only one of --version and --quit may be given (see vessaro --help)"},
      {{"--version", "extra"},
       Action::invalid,
       "vessaro: unexpected argument 'extra' (see vessaro --help)"},
  };
  for (const auto& [arguments, action, error] : cases) {
    // Brackets keep the arguments apart in a failure message: a single empty argument shows as [],
    // while no arguments show as nothing.
    std::string shown;
    for (const auto& argument : arguments) shown += "[" + argument + "]";
    const CommandLine read = parseCommandLine(arguments);
    EXPECT_EQ(read.action, action) << shown;
    EXPECT_EQ(read.error, error) << shown;
    EXPECT_EQ(read.error.find('\n'), std::string::npos) << shown;
  }
}

TEST(CommandLineTest, TheHelpNamesEveryOptionAndTheQuitStatuses) {
  const std::string help = usageText();
  // Only fragments are looked for, so the layout and the rest of the wording can change without
  // breaking this test.
  for (const char* word : {"--quit", "--version", "--help", "0 it quit", "1 it refused",
                           "3 none is running", "4 it did not answer", "exit status 2"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(versionText("1.2.3"), "Vessaro 1.2.3\n");
}

}  // namespace
}  // namespace vessaro
