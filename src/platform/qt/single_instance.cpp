#include "platform/qt/single_instance.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>

#include "platform/instance_request.h"
#include "platform/posix/peer_credentials.h"
#include "platform/posix/runtime_directory.h"

namespace vessaro::platform::qt {
namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int answerTimeoutMs = 5000;
// A connection that has not sent a whole request by then is dropped.
constexpr int requestTimeoutMs = 5000;
// Two copies that start at the same moment take turns; a lock whose owner died is taken over.
constexpr int claimLockTimeoutMs = 10000;

QString toQString(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

// Only a copy run by the same user may hand over or be handed a request: another user's
// process on the socket could otherwise keep this copy from starting, or steer it.
bool peerIsThisUser(const QLocalSocket& socket) {
  const auto peer = peerUserId(static_cast<int>(socket.socketDescriptor()));
  return peer && *peer == currentUserId();
}

QByteArray bytes(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

const QByteArray reopenRequest = bytes(platform::reopenRequest);
const QByteArray reopenAnswer = bytes(platform::reopenAnswer);
const QByteArray quitRequest = bytes(platform::quitRequest);

// Whether `received` may still grow into one of the requests.
bool mayBecomeRequest(const QByteArray& received) {
  return (received.size() < reopenRequest.size() && reopenRequest.startsWith(received)) ||
         (received.size() < quitRequest.size() && quitRequest.startsWith(received));
}

// What a later copy does: send the request and wait for the running copy's answer.
SingleInstance::Claim askRunningCopy(QLocalSocket& socket, std::string& whyNot) {
  socket.write(reopenRequest);
  QByteArray answer;
  while (answer.size() < reopenAnswer.size()) {
    if (!socket.waitForReadyRead(answerTimeoutMs)) break;
    answer += socket.readAll();
  }
  if (answer == reopenAnswer) return SingleInstance::Claim::handedOver;
  whyNot = "Vessaro is already running but did not answer.";
  return SingleInstance::Claim::noAnswer;
}

}  // namespace

std::filesystem::path SingleInstance::defaultSocketPath(std::string& whyNot) {
  const auto folder = userRuntimeDirectory();
  if (!folder) {
    whyNot = folder.error().description;
    return {};
  }
  return folder.value() / ("vessaro-" + std::to_string(currentUserId()) + ".sock");
}

SingleInstance::SingleInstance(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
  // Closing removes the socket file, so the relaunched copy finds the name free.
  if (server_) server_->close();
}

SingleInstance::Claim SingleInstance::claim(std::string& whyNot) {
  if (socketPath_.empty()) {
    if (whyNot.empty()) whyNot = "Vessaro has no place for its single-instance socket.";
    return Claim::unavailable;
  }
  const QString name = toQString(socketPath_);
  QLockFile lock(name + QStringLiteral(".lock"));
  const bool locked = lock.tryLock(claimLockTimeoutMs);  // without it, go on unserialised

  QLocalSocket socket;
  socket.connectToServer(name);
  if (socket.waitForConnected(connectTimeoutMs)) {
    if (locked) lock.unlock();
    if (!peerIsThisUser(socket)) {
      whyNot = "Another user's program holds Vessaro's single-instance socket " +
               socketPath_.string() + "; Vessaro runs alone.";
      return Claim::unavailable;
    }
    return askRunningCopy(socket, whyNot);
  }
  if (socket.error() != QLocalSocket::ServerNotFoundError &&
      socket.error() != QLocalSocket::ConnectionRefusedError) {
    whyNot = "Vessaro cannot reach its single-instance socket " + socketPath_.string() + ": " +
             socket.errorString().toStdString();
    return Claim::unavailable;
  }

  // Nobody listens: whatever is there was left by a copy that crashed.
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    whyNot = "Vessaro cannot listen on " + socketPath_.string() + ": " +
             server_->errorString().toStdString();
    server_.reset();
    return Claim::unavailable;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                   [this] { acceptConnections(); });
  return Claim::first;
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
    // What has arrived so far, and whether a quit request waits for the gate (the request
    // timeout no longer applies then).
    struct Pending {
      QByteArray received;
      bool waitingForGate = false;
    };
    auto pending = std::make_shared<Pending>();
    QTimer::singleShot(requestTimeoutMs, connection, [connection, pending] {
      if (!pending->waitingForGate) connection->abort();
    });
    QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection, pending] {
      if (pending->waitingForGate) return;
      pending->received += connection->readAll();
      const QByteArray& received = pending->received;
      if (mayBecomeRequest(received)) return;
      if (received == reopenRequest) {
        connection->write(reopenAnswer);
        connection->disconnectFromServer();  // after the answer has been written
        // Queued: the handler may open a dialog, which should not run inside this socket's
        // signal.
        if (handler_) QMetaObject::invokeMethod(server_.get(), handler_, Qt::QueuedConnection);
      } else if (received == quitRequest && quitHandler_) {
        pending->waitingForGate = true;
        answerQuit(connection);
      } else {
        connection->abort();
      }
    });
  }
}

void SingleInstance::answerQuit(QLocalSocket* connection) {
  // The gate may take a while (a stop request); the connection waits for its decision.
  QPointer<QLocalSocket> waiting(connection);
  auto reply = [waiting](bool ends) {
    if (!waiting) return;
    waiting->write(bytes(ends ? platform::quitAcceptedAnswer : platform::quitRefusedAnswer));
    // The program may end right after this: hand the answer to the system now.
    waiting->flush();
    waiting->disconnectFromServer();
  };
  QMetaObject::invokeMethod(
      server_.get(), [handler = quitHandler_, reply] { handler(reply); }, Qt::QueuedConnection);
}

}  // namespace vessaro::platform::qt
