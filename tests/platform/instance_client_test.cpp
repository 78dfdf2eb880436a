#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "instance/instance_protocol.h"
#include "platform/instance_client.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace vessaro::platform {
namespace {

using namespace std::chrono_literals;
using namespace instance;

// The struct starts zeroed and the copy leaves the last byte alone, so the path stays terminated.
// A longer path would be cut short, so socket paths must fit.
sockaddr_un addressOf(const std::filesystem::path& socket) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// Takes one byte at a time so that nothing after the newline is consumed and the next call finds
// it. At the end of the connection or on an error it gives what it has, perhaps an empty string.
std::string readLine(int fd) {
  std::string line;
  char byte;
  while ((line.empty() || line.back() != '\n') && ::read(fd, &byte, 1) == 1) line.push_back(byte);
  return line;
}

// With MSG_NOSIGNAL a caller that has already hung up gives an error here, which is ignored,
// instead of a SIGPIPE that would end the test program.
void say(int fd, std::string_view text) {
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

// A running copy played by a thread: it takes one connection and follows `script` on it.
class ScriptedCopy {
 public:
  ScriptedCopy(const std::filesystem::path& socket, std::function<void(int)> script)
      : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Binding and listening are done before the thread starts, so a client may connect as soon as
    // the constructor returns: the connection waits in the queue until accept() takes it.
    const sockaddr_un address = addressOf(socket);
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 4) != 0) {
      ADD_FAILURE() << "cannot listen on " << socket;
      return;
    }
    thread_ = std::thread([this, script = std::move(script)] {
      // Owned by the thread's function, so the connection closes when the script returns. A script
      // hangs up simply by ending.
      UniqueFd connection(::accept(listener_.get(), nullptr, nullptr));
      if (connection.valid()) script(connection.get());
    });
  }
  // Waits for accept() and the script, so a copy that nobody connects to would block here. After a
  // failed bind no thread was started and there is nothing to join.
  ~ScriptedCopy() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  UniqueFd listener_;
  std::thread thread_;
};

TEST(InstanceClient, EachWayARunningCopyCanAnswerIsToldApart) {
  struct Case {
    const char* name;
    std::function<void(int)> script;
    InstanceAnswer::Kind kind;
    std::string said;  // the answer line, or a part of the reason
  };
  // The copy that takes the request but gives no decision keeps the connection until the
  // caller has gone.
  const auto holdOpen = [](int fd) {
    // The byte read is thrown away; the loop ends when read() gives 0 because the caller has
    // closed its side.
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
  };
  const Case cases[] = {
      {"answers",
       [](int fd) {
         // On a wrong request the script hangs up, and the case fails because no answer comes.
         if (readLine(fd) != quitRequest) return;
         say(fd, readyAnswer);
         if (readLine(fd) == goRequest) say(fd, quitAcceptedAnswer);
       },
       InstanceAnswer::Kind::answered, std::string(quitAcceptedAnswer)},
      {"takes the request, then no decision in time",
       [&](int fd) {
         readLine(fd);
         say(fd, readyAnswer);
         readLine(fd);
         holdOpen(fd);
       },
       InstanceAnswer::Kind::noDecision, "took the request but gave no answer within 1 s"},
      {"drops the request after the go",
       [](int fd) {
         // The go line is read before hanging up, so the connection is lost after the request was
         // taken and not before.
         readLine(fd);
         say(fd, readyAnswer);
         readLine(fd);
       },
       InstanceAnswer::Kind::noAnswer, "closed the connection without an answer"},
      {"speaks another version",
       [&](int fd) {
         readLine(fd);
         say(fd, "ok\n");
         holdOpen(fd);
       },
       InstanceAnswer::Kind::noAnswer, "gave an answer this version does not know"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir temp;
    const auto socket = temp.path() / "copy.sock";
    InstanceAnswer answer;
    {
      // The inner scope joins the thread before the results are checked and before the temporary
      // folder goes.
      ScriptedCopy copy(socket, c.script);
      answer = askRunningInstance(socket, quitRequest, 1s);
    }
    EXPECT_EQ(answer.kind, c.kind) << answer.reason;
    // The text to look for is in the line for an answer and in the reason for the other kinds.
    const std::string& said =
        c.kind == InstanceAnswer::Kind::answered ? answer.line : answer.reason;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // Named from the connection: the copy here is this process.
    EXPECT_EQ(answer.processId, ::getpid());
  }
}

TEST(InstanceClient, NothingListeningIsNotRunning) {
  testing::TempDir temp;
  EXPECT_EQ(askRunningInstance(temp.path() / "none.sock", quitRequest, 1s).kind,
            InstanceAnswer::Kind::notRunning);
  // A socket file a crashed copy left behind.
  UniqueFd left(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(temp.path() / "left.sock");
  // Bound but not listening, so a connection is refused just as with a stale file. The first check
  // above has no file at all, and both must mean that nothing runs.
  ASSERT_EQ(::bind(left.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(askRunningInstance(temp.path() / "left.sock", quitRequest, 1s).kind,
            InstanceAnswer::Kind::notRunning);
}

}  // namespace
}  // namespace vessaro::platform
