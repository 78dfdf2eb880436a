/*
 * Turns the arguments into one action, or into an invalid one that carries a one-line reason, and
 * supplies the help and version texts. Nothing is printed or run here: the caller acts on the
 * result.
 */
#include "shell/command_line.h"

#include <algorithm>

namespace vessaro {
namespace {

CommandLine invalid(std::string reason) {
  return {CommandLine::Action::invalid, "vessaro: " + std::move(reason) + " (see vessaro --help)"};
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  const auto given = [&](const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  // Looked for in the whole list before the loop judges any argument, so "--quit --bogus -h" gives
  // help and not an error.
  if (given("--help") || given("-h")) return {CommandLine::Action::help, {}};

  CommandLine result;
  for (const auto& argument : arguments) {
    CommandLine::Action action;
    if (argument == "--version") {
      action = CommandLine::Action::version;
    } else if (argument == "--quit") {
      action = CommandLine::Action::quit;
    } else if (argument.starts_with("-")) {
      return invalid("unknown option '" + argument + "'");
    } else {
      return invalid("unexpected argument '" + argument + "'");
    }
    // An action other than run means an earlier argument has already chosen one, so a repeat is
    // refused too: "--quit --quit" fails on its second argument.
    if (result.action != CommandLine::Action::run) {
      return invalid("only one of --version and --quit may be given");
    }
    result.action = action;
  }
  return result;
}

std::string usageText() {
  // The exit statuses are typed out here, so they must change together with the constants in the
  // header.
  return "Usage: vessaro [--quit | --version | --help]\n"
         "\n"
         "Sits in the system tray and supervises the show services. Without an option it starts,\n"
         "or, when Vessaro already runs, asks that copy to open show control.\n"
         "\n"
         "  --quit     ask the running Vessaro to quit, as \"Quit Vessaro\" does. Exit status:\n"
         "             0 it quit, 1 it refused because a session is live, 3 none is running,\n"
         "             4 it did not answer\n"
         "  --version  print the version and exit\n"
         "  --help     print this help and exit\n"
         "\n"
         "An unknown option ends with exit status 2.\n";
}

std::string versionText(const std::string& version) {
  return "Vessaro " + version + "\n";
}

}  // namespace vessaro
