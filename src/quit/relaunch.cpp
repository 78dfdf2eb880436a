#include <memory>
#include <string>

#include "quit/relaunch.h"

namespace vessaro {
namespace {

// $0 is the program to start and $1 the process id of this copy; both come in as
// arguments, so no path or number ever becomes part of the script. The new copy starts
// about a second after this one has ended (or after 30 seconds, whatever holds it up), so
// that it does not meet this copy's single-instance socket still open.
constexpr const char* relaunchScript =
    "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 300 ]; do sleep 0.1; i=$((i+1)); "
    "done; sleep 1; exec \"$0\"";

}  // namespace

std::shared_ptr<platform::Task> relaunchCommand(const std::filesystem::path& program) {
  // Neither environment nor folder is set: the new copy inherits the program's own, not the
  // show services' environment.
  auto command = platform::Task::create();
  command->setExecutable("/bin/sh");
  command->setArguments(
      {"-c", relaunchScript, program.string(), std::to_string(platform::currentProcessId())});
  return command;
}

}  // namespace vessaro
