#include <gtest/gtest.h>

#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

#include "instance/instance_protocol.h"
#include "platform/qt/single_instance.h"
#include "qt_test_support.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vessaro::platform::qt {
namespace {

using testing::HelperProcess;

// One copy of the program, played by this test program in its single-instance helper mode
// (desktop, claim, event loop), reporting its claim and each reopen.
class Copy : public HelperProcess {
 public:
  explicit Copy(const std::filesystem::path& socket, User user = User::same,
                const QString& program = QCoreApplication::applicationFilePath())
      : HelperProcess("single-instance",
                      {{"VESSARO_TEST_SOCKET", QString::fromStdString(socket.string())}}, program,
                      {}, user) {}
};

// The copy stopped as by SIGSTOP for as long as this lives.
class Stopped {
 public:
  explicit Stopped(qint64 pid) : pid_(static_cast<pid_t>(pid)) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { ::kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  pid_t pid_;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    std::filesystem::permissions(temp.path(), std::filesystem::perms::owner_all);
  }
  testing::TempDir temp;
  std::filesystem::path socket = temp.path() / "vessaro-test.sock";
};

TEST_F(SingleInstanceTest, ASecondLaunchHandsAReopenToTheFirstAndEnds) {
  Copy first(socket);
  ASSERT_TRUE(first.waitForLine("claim first"));
  ASSERT_TRUE(first.waitForLine("running"));
  EXPECT_EQ(std::filesystem::status(socket).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);

  Copy second(socket);
  EXPECT_EQ(second.finish(), 0);
  EXPECT_TRUE(second.lines().contains("claim handed-over"));
  ASSERT_TRUE(first.waitForLine("reopen"));

  // The first copy ends on SIGTERM and leaves the name free for the next start.
  first.terminate();
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(first.count("reopen"), 1);
  EXPECT_TRUE(first.lines().contains("ended"));
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(SingleInstanceTest, CopiesStartedAtTheSameMomentLeaveExactlyOneRunning) {
  std::vector<std::unique_ptr<Copy>> copies;
  for (int i = 0; i < 4; ++i) copies.push_back(std::make_unique<Copy>(socket));
  Copy* running = nullptr;
  int handedOver = 0;
  for (auto& copy : copies) {
    ASSERT_TRUE(copy->waitForLine("claim first") || copy->lines().contains("claim handed-over"))
        << copy->errors().toStdString();
    if (copy->lines().contains("claim first")) {
      EXPECT_EQ(running, nullptr) << "two copies run";
      running = copy.get();
    } else {
      EXPECT_EQ(copy->finish(), 0);
      ++handedOver;
    }
  }
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(handedOver, 3);
  ASSERT_TRUE(testing::processEventsUntil([&] { return running->count("reopen") == 3; }))
      << running->lines().join(' ').toStdString();
}

TEST_F(SingleInstanceTest, ASocketLeftByAKilledCopyDoesNotBlockTheNextStart) {
  {
    Copy crashed(socket);
    ASSERT_TRUE(crashed.waitForLine("running"));
    crashed.kill();
    EXPECT_EQ(crashed.finish(), -1);
  }
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socket)));

  Copy next(socket);
  EXPECT_TRUE(next.waitForLine("claim first"));
  EXPECT_TRUE(next.waitForLine("running"));
}

// A caller played by the test: connects and reads until the copy hangs up or answers.
class Caller {
 public:
  explicit Caller(const std::filesystem::path& socket) {
    socket_.connectToServer(QString::fromStdString(socket.string()));
  }
  bool connected() { return socket_.waitForConnected(60000); }
  void send(const QByteArray& message) {
    socket_.write(message);
    socket_.flush();
  }
  void send(std::string_view message) { send(QByteArray(message.data(), message.size())); }
  // What the copy writes until it hangs up, or until `line` has come.
  QByteArray readUntil(const QByteArray& line = {}) {
    QByteArray received;
    while (socket_.state() == QLocalSocket::ConnectedState &&
           (line.isEmpty() || !received.endsWith(line)) && socket_.waitForReadyRead(60000)) {
      received += socket_.readAll();
    }
    return received + socket_.readAll();
  }
  void hangUp() { socket_.abort(); }

 private:
  QLocalSocket socket_;
};

TEST_F(SingleInstanceTest, AnythingButTheExactRequestIsIgnored) {
  Copy first(socket);
  ASSERT_TRUE(first.waitForLine("running"));

  for (const QByteArray& message :
       {QByteArray("vessaro reopen 1\n"), QByteArray("vessaro reopen 2\nmore"),
        QByteArray("VESSARO REOPEN 2\n"), QByteArray(4096, 'x')}) {
    Caller peer(socket);
    ASSERT_TRUE(peer.connected());
    peer.send(message);
    // The copy hangs up without an answer.
    EXPECT_TRUE(peer.readUntil().isEmpty()) << message.left(40).toStdString();
  }
  {
    // A whole request whose "go" is not what comes next.
    Caller peer(socket);
    ASSERT_TRUE(peer.connected());
    peer.send(instance::reopenRequest);
    EXPECT_EQ(peer.readUntil("\n").toStdString(), instance::readyAnswer);
    peer.send(QByteArray("ok\n"));
    EXPECT_TRUE(peer.readUntil().isEmpty());
  }
  // A real second launch still gets through, and only it counts as a reopen.
  Copy second(socket);
  EXPECT_EQ(second.finish(), 0);
  ASSERT_TRUE(first.waitForLine("reopen"));
  first.terminate();
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(first.count("reopen"), 1);
}

TEST_F(SingleInstanceTest, ARequestIsActedOnOnlyAfterItsCallersGo) {
  Copy first(socket);
  ASSERT_TRUE(first.waitForLine("running"));
  {
    // Gone after "ready", as a caller whose bound ran out while the copy was stopped.
    Caller gone(socket);
    ASSERT_TRUE(gone.connected());
    gone.send(instance::reopenRequest);
    EXPECT_EQ(gone.readUntil("\n").toStdString(), instance::readyAnswer);
    gone.hangUp();
  }
  {
    // Sends its "go" and hangs up before the copy has read it: nobody waits for the answer.
    Caller gone(socket);
    ASSERT_TRUE(gone.connected());
    gone.send(instance::reopenRequest);
    EXPECT_EQ(gone.readUntil("\n").toStdString(), instance::readyAnswer);
    Stopped stopped(first.processId());
    gone.send(instance::goRequest);
    gone.hangUp();
  }
  Caller waiting(socket);
  ASSERT_TRUE(waiting.connected());
  waiting.send(instance::reopenRequest);
  EXPECT_EQ(waiting.readUntil("\n").toStdString(), instance::readyAnswer);
  waiting.send(instance::goRequest);
  EXPECT_EQ(waiting.readUntil().toStdString(), instance::reopenAnswer);
  ASSERT_TRUE(first.waitForLine("reopen"));
  first.terminate();
  EXPECT_EQ(first.finish(), 0);
  EXPECT_EQ(first.count("reopen"), 1);
}

TEST_F(SingleInstanceTest, ACopyWhoseSocketIsGoneStillKeepsTheNextOneFromStarting) {
  Copy first(socket);
  ASSERT_TRUE(first.waitForLine("running"));
  std::filesystem::remove(socket);
  SingleInstance next(socket);
  const auto claimed = next.claim();
  EXPECT_EQ(claimed.claim, SingleInstance::Claim::noAnswer);
  EXPECT_NE(claimed.reason.find("Vessaro (process " + std::to_string(first.processId()) + ")"),
            std::string::npos)
      << claimed.reason;
  EXPECT_FALSE(next.isListening());
}

TEST_F(SingleInstanceTest, WithoutAPlaceForTheSocketTheProgramRunsAlone) {
  SingleInstance instance(temp.path() / "missing folder" / "vessaro.sock");
  const auto claimed = instance.claim();
  EXPECT_EQ(claimed.claim, SingleInstance::Claim::unavailable);
  EXPECT_NE(claimed.reason.find("missing folder"), std::string::npos) << claimed.reason;
  EXPECT_FALSE(instance.isListening());

  SingleInstance noPath{std::filesystem::path()};
  const auto withoutPath = noPath.claim();
  EXPECT_EQ(withoutPath.claim, SingleInstance::Claim::unavailable);
  EXPECT_FALSE(withoutPath.reason.empty());
}

TEST_F(SingleInstanceTest, ACopyThatNeverAnswersIsReported) {
  QLocalServer silent;  // accepts connections but never answers
  ASSERT_TRUE(silent.listen(QString::fromStdString(socket.string())));
  SingleInstance instance(socket);
  const auto claimed = instance.claim();
  EXPECT_EQ(claimed.claim, SingleInstance::Claim::noAnswer);
  EXPECT_EQ(claimed.reason,
            "Vessaro (process " + std::to_string(::getpid()) +
                ") is already running but did not answer within 5 s; it may be stopped "
                "or hung. This copy does not start.");
  EXPECT_FALSE(instance.isListening());
}

// Another user's side of the socket, in a folder both users can reach.
class OtherUserTest : public SingleInstanceTest {
 protected:
  OtherUserTest() {
    testing::giveToUnprivilegedUser(temp.path().c_str());
    // A copy of this program the other user may run, wherever the build tree lies.
    std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all |
                                              std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
  }
  QString name() const { return QString::fromStdString(socket.string()); }
  std::filesystem::path program = temp.path() / "helper";
};

TEST_F(OtherUserTest, ARunningCopyOfAnotherUserIsNotHandedTheLaunch) {
  // Whatever holds the socket answers as a running copy would.
  QLocalServer impostor;
  impostor.setSocketOptions(QLocalServer::WorldAccessOption);
  ASSERT_TRUE(impostor.listen(name()));
  QObject::connect(&impostor, &QLocalServer::newConnection, [&impostor] {
    while (QLocalSocket* peer = impostor.nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
        peer->readAll();
        peer->write(instance::reopenAnswer.data(), instance::reopenAnswer.size());
        peer->flush();
      });
    }
  });

  Copy launch(socket, HelperProcess::User::unprivileged, QString::fromStdString(program));
  ASSERT_TRUE(testing::processEventsUntil([&] {
    return launch.lines().filter(QStringLiteral("claim ")).size() > 0;
  })) << launch.errors().toStdString();
  EXPECT_TRUE(launch.lines().contains("claim unavailable"))
      << launch.lines().join(' ').toStdString();
}

TEST_F(OtherUserTest, ARequestFromAnotherUserIsNotAnswered) {
  Copy running(socket, HelperProcess::User::unprivileged, QString::fromStdString(program));
  ASSERT_TRUE(running.waitForLine("running")) << running.errors().toStdString();

  QLocalSocket peer;  // this test's own user, root: another user than the running copy's
  peer.connectToServer(name());
  ASSERT_TRUE(peer.waitForConnected(60000));
  peer.write(instance::reopenRequest.data(), instance::reopenRequest.size());
  peer.flush();
  while (peer.state() == QLocalSocket::ConnectedState && peer.waitForReadyRead(60000)) {
  }
  EXPECT_TRUE(peer.readAll().isEmpty());
  running.terminate();
  EXPECT_EQ(running.finish(), 0);
  EXPECT_EQ(running.count("reopen"), 0);
}

}  // namespace
}  // namespace vessaro::platform::qt
