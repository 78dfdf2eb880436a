#include "keys/virtual_display.h"

#include <unistd.h>

#include <csignal>

namespace vessaro::keys::testing {
namespace {

constexpr const char* server = "/usr/bin/Xvfb";

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(
    std::string& whyNot, const std::vector<std::string>& serverOptions) {
  if (::access(server, X_OK) != 0) {
    whyNot = std::string(server) + " is not installed (Debian's xvfb)";
    return nullptr;
  }
  // -displayfd picks a free display and writes its number; -noreset keeps the server from
  // resetting when its last client leaves, which would drop a client connecting at that moment.
  std::vector<std::string> arguments = {server,       "-displayfd", "1",   "-screen", "0",
                                        "640x480x24", "-nolisten",  "tcp", "-noreset"};
  arguments.insert(arguments.end(), serverOptions.begin(), serverOptions.end());
  auto process = std::make_unique<ChildProgram>(
      ChildProgram::Options{arguments, {"PATH=/usr/bin:/bin"}, std::nullopt});
  const auto number = process->readLine();
  if (!number || number->empty()) {
    whyNot = "Xvfb did not start: " + process->errorOutput();
    return nullptr;
  }
  return std::make_unique<VirtualDisplay>(std::move(process), ":" + *number);
}

VirtualDisplay::VirtualDisplay(std::unique_ptr<ChildProgram> server, std::string name)
    : server_(std::move(server)), name_(std::move(name)) {}

void VirtualDisplay::stop() {
  server_->signal(SIGTERM);
  if (!server_->waitForExit(std::chrono::seconds(5))) server_->signal(SIGKILL);
  (void)server_->waitForExit();
}

}  // namespace vessaro::keys::testing
