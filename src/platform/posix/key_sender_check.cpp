#include "platform/posix/key_sender_check.h"

#include <poll.h>

#include <future>
#include <memory>

#include "platform/posix/deadline_wait.h"
#include "platform/task.h"
#include "text/one_line.h"

namespace vessaro::platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

// More than any first line the sender says; the rest of a runaway output is read and dropped.
constexpr std::size_t outputLimit = 4096;

const std::string cannotSend = ", so key presses cannot be sent.";

// The sender decides from these variables alone, as at the start the show services give it.
Environment environmentFor(const SessionFacts& facts) {
  Environment environment = currentEnvironment();
  const auto set = [&](const char* name, const std::string& value) {
    if (value.empty()) {
      environment.erase(name);
    } else {
      environment[name] = value;
    }
  };
  set("XDG_SESSION_TYPE", facts.sessionType);
  set("WAYLAND_DISPLAY", facts.waylandDisplay);
  set("DISPLAY", facts.x11Display);
  return environment;
}

// Reads the sender's output until its end or the deadline; false at the deadline.
bool readUntilEnd(FileHandle& output, Clock::time_point deadline, std::string& text) {
  for (;;) {
    if (waitForDescriptor(output.descriptor(), POLLIN, deadline) != Wait::ready) return false;
    bool atEnd = false;
    const Bytes chunk = output.readAvailableNow(64 * 1024, atEnd);
    if (text.size() < outputLimit) text.append(chunk, 0, outputLimit - text.size());
    if (atEnd) return true;
  }
}

}  // namespace

KeySenderAnswer askKeySender(const KeySenderQuestion& question) {
  const auto deadline = Clock::now() + question.bound;
  const std::string name = question.sender.string();

  auto task = Task::create();
  task->setExecutable(question.sender);
  std::vector<std::string> arguments = {"--check"};
  if (!question.uinputPath.empty()) {
    arguments.push_back("--uinput-path");
    arguments.push_back(question.uinputPath);
  }
  task->setArguments(std::move(arguments));
  task->setEnvironment(environmentFor(question.facts));
  auto output = Pipe::create();
  task->setStandardOutput(output);
  // Told on the waiter thread once the child has been reaped.
  auto ended = std::make_shared<std::promise<void>>();
  auto endedSeen = ended->get_future();
  task->setTerminationHandler([ended](Task&) { ended->set_value(); });

  if (auto launched = task->launch(); !launched) {
    return {false, "The key sender could not be started (" + launched.error().description + ")" +
                       cannotSend};
  }

  std::string text;
  const bool finished = readUntilEnd(output->fileHandleForReading(), deadline, text) &&
                        endedSeen.wait_until(deadline) == std::future_status::ready;
  if (!finished) {
    // Whatever it started goes too; the waiter reaps it.
    task->signalProcessGroup(Signal::kill);
    return {false, "The key sender " + name + " gave no answer within " +
                       std::to_string(question.bound.count()) + " ms" + cannotSend};
  }

  const std::string firstLine = vessaro::text::oneLine(text.substr(0, text.find('\n')));
  const int status = task->terminationStatus();
  const std::string readyWord = "ready ";
  const std::string unavailableWord = "unavailable ";
  if (status == 0 && firstLine.starts_with(readyWord) && firstLine.size() > readyWord.size()) {
    return {true, ""};
  }
  if (status == 1 && firstLine.starts_with(unavailableWord)) {
    return {false, firstLine.substr(unavailableWord.size())};
  }
  return {false, "The key sender " + name + " ended with status " + std::to_string(status) +
                     " without saying that it is ready" + cannotSend};
}

}  // namespace vessaro::platform::posix
