#include "platform/qt/single_instance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <memory>
#include <utility>

#include "instance/instance_protocol.h"
#include "platform/instance_client.h"
#include "platform/posix/peer_credentials.h"
#include "platform/posix/runtime_directory.h"

namespace vessaro::platform::qt {

using instance::InstanceAnswer;
using instance::instanceMarkPath;
using instance::runningCopyName;

namespace {

// Two copies that start at the same moment take turns; a lock whose owner died is taken over.
constexpr int claimLockTimeoutMs = 10000;
// A copy that has just closed its socket still holds its mark for a moment.
constexpr int markReleaseWaitMs = 2000;
std::string socketName() {
  return "vessaro-" + std::to_string(currentUserId()) + ".sock";
}

QString toQString(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// Only a copy run by the same user may hand over or be handed a request: another user's
// process on the socket could otherwise keep this copy from starting, or steer it.
bool peerIsThisUser(const QLocalSocket& socket) {
  const auto peer = peerUserId(static_cast<int>(socket.socketDescriptor()));
  return peer && *peer == currentUserId();
}

// Whether the caller still waits for the answer: a caller that gave up has hung up.
bool callerWaits(const QLocalSocket& socket) {
  return socket.state() == QLocalSocket::ConnectedState &&
         !peerHasHungUp(static_cast<int>(socket.socketDescriptor()));
}

QByteArray bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

const QByteArray reopenRequest = bytes(instance::reopenRequest);
const QByteArray quitRequest = bytes(instance::quitRequest);
const QByteArray goRequest = bytes(instance::goRequest);

// Whether `received` may still grow into `message`.
bool mayBecome(const QByteArray& received, const QByteArray& message) {
  return received.size() < message.size() && message.startsWith(received);
}

std::string noAnswerText(const InstanceAnswer& answer) {
  return runningCopyName(answer) + " is already running but " + answer.reason +
         "; it may be stopped or hung. This copy does not start.";
}

}  // namespace

Result<std::filesystem::path> SingleInstance::defaultSocketPath() {
  const std::string name = socketName();
  const auto folder = userRuntimeDirectory(name.size());
  if (!folder) return folder.error();
  return folder.value() / name;
}

SingleInstance::SingleInstance(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  // Closing removes the socket file, so the relaunched copy finds the name free; the mark goes
  // after it.
  if (server_) server_->close();
  mark_.reset();
}

SingleInstance::Claimed SingleInstance::claim() {
  if (socketPath_.empty()) {
    return {Claim::unavailable, "Vessaro has no place for its single-instance socket."};
  }
  const QString name = toQString(socketPath_);
  QLockFile lock(name + QStringLiteral(".lock"));
  (void)lock.tryLock(claimLockTimeoutMs);  // without it, go on unserialised

  const InstanceAnswer answer =
      askRunningInstance(socketPath_, instance::reopenRequest, instance::readyBound);
  switch (answer.kind) {
    case InstanceAnswer::Kind::answered:
      if (answer.line == instance::reopenAnswer) return {Claim::handedOver, {}};
      return {Claim::noAnswer,
              runningCopyName(answer) +
                  " is already running but gave an answer this version does not know. This copy "
                  "does not start."};
    case InstanceAnswer::Kind::noAnswer:
    case InstanceAnswer::Kind::noDecision:
      return {Claim::noAnswer, noAnswerText(answer)};
    case InstanceAnswer::Kind::failed:
      return {Claim::unavailable, "Vessaro cannot use its single-instance socket: " +
                                      answer.reason + "; Vessaro runs alone."};
    case InstanceAnswer::Kind::notRunning:
      break;
  }

  // Nobody listens. A copy whose socket was removed still holds its mark: it runs, and a
  // second copy must not.
  const auto markFile = instanceMarkPath(socketPath_);
  for (int waited = 0;; waited += 50) {
    auto mark = InstanceMark::hold(markFile);
    if (mark) {
      mark_.emplace(std::move(mark.value()));
      break;
    }
    const auto holder = instanceMarkHolder(markFile);
    if (!holder) {
      return {Claim::unavailable, "Vessaro cannot mark itself as the running copy: " +
                                      mark.error().description + "; Vessaro runs alone."};
    }
    if (waited >= markReleaseWaitMs) {
      return {Claim::noAnswer, "Vessaro (process " + std::to_string(*holder) +
                                   ") is already running but its socket " + socketPath_.string() +
                                   " is gone. This copy does not start."};
    }
    QThread::msleep(50);
  }

  // Whatever is on the name was left by a copy that crashed.
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    std::string reason = "Vessaro cannot listen on " + socketPath_.string() + ": " +
                         server_->errorString().toStdString();
    server_.reset();
    mark_.reset();
    return {Claim::unavailable, std::move(reason)};
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this] { acceptConnections(); });
  return {Claim::first, {}};
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    if (!peerIsThisUser(*connection)) {
      connection->abort();
      connection->deleteLater();
      continue;
    }
    // The server owns the connection; it goes once it has been answered or dropped.
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    enum class Stage { request, go, acting };
    struct Pending {
      QByteArray received;
      Stage stage = Stage::request;
      bool quit = false;
    };
    auto pending = std::make_shared<Pending>();
    // A caller that has not sent its request and its "go" by then is dropped unanswered: it
    // has given up, or it will once it sees the connection closed.
    QTimer::singleShot(instance::readyBound, connection, [connection, pending] {
      if (pending->stage != Stage::acting) connection->abort();
    });
    QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection, pending] {
      pending->received += connection->readAll();
      if (pending->stage == Stage::acting) return;
      const QByteArray& received = pending->received;
      if (pending->stage == Stage::request) {
        if (mayBecome(received, reopenRequest) || mayBecome(received, quitRequest)) return;
        const bool known = received == reopenRequest || (received == quitRequest && quitHandler_);
        if (!known || !callerWaits(*connection)) {
          connection->abort();
          return;
        }
        pending->quit = received == quitRequest;
        pending->stage = Stage::go;
        pending->received.clear();
        connection->write(bytes(instance::readyAnswer));
        return;
      }
      if (mayBecome(received, goRequest)) return;
      // Checked right before acting: a request whose caller has gone is not acted on.
      if (received != goRequest || !callerWaits(*connection)) {
        connection->abort();
        return;
      }
      pending->stage = Stage::acting;
      act(connection, pending->quit);
    });
  }
}

void SingleInstance::act(QLocalSocket* connection, bool quit) {
  if (!quit) {
    connection->write(bytes(instance::reopenAnswer));
    connection->disconnectFromServer();  // after the answer has been written
    // Queued: the handler may open a dialog, which should not run inside this socket's signal.
    if (handler_) QMetaObject::invokeMethod(server_.get(), handler_, Qt::QueuedConnection);
    return;
  }
  // The gate may take a while (a stop request); the caller waits for its decision, up to a
  // bound longer than the gate's own.
  QPointer<QLocalSocket> waiting(connection);
  auto reply = [waiting](bool ends) {
    if (!waiting) return;
    waiting->write(bytes(ends ? instance::quitAcceptedAnswer : instance::quitRefusedAnswer));
    // The program may end right after this: hand the answer to the system now.
    waiting->flush();
    waiting->disconnectFromServer();
  };
  // The caller has committed to wait with its "go", so the handler may run a moment later.
  // Queued: the quit gate may open a dialog, which should not run inside this socket's signal.
  QMetaObject::invokeMethod(
      server_.get(), [handler = quitHandler_, reply] { handler(reply); }, Qt::QueuedConnection);
}

}  // namespace vessaro::platform::qt
