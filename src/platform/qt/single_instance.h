#pragma once

#include <QLocalServer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/posix/instance_mark.h"

namespace vessaro::platform::qt {

// One running copy per user. The first copy listens on a local socket that only this user can
// reach; a later copy hands it a reopen request and ends.
class SingleInstance {
 public:
  enum class Claim {
    first,       // this copy runs and answers later copies
    handedOver,  // a running copy took the reopen request: end this one
    noAnswer,    // a copy holds the socket but did not answer in time: end this one
    unavailable  // no socket could be set up; this copy runs alone
  };

  // How a claim came out; `reason`, for noAnswer and unavailable, is what to tell the person
  // (it names the running copy's process when that is known).
  struct Claimed {
    Claim claim = Claim::unavailable;
    std::string reason;
  };

  // Told whether the program ends (true) or goes on (false) after a quit request.
  using QuitReply = std::function<void(bool ends)>;

  // $XDG_RUNTIME_DIR/vessaro-<uid>.sock, or the same name in a private folder of the user's
  // cache folder; fails, saying why, when neither can be had.
  static Result<std::filesystem::path> defaultSocketPath();

  explicit SingleInstance(std::filesystem::path socketPath);
  ~SingleInstance();  // stops listening and removes the socket
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Called on the GUI thread for each reopen request that arrives once this copy is first.
  void setReopenHandler(std::function<void()> handler) { handler_ = std::move(handler); }
  // Called on the GUI thread for each quit request (`vessaro --quit`); it must call the reply
  // once the quit gate has decided.
  void setQuitHandler(std::function<void(QuitReply)> handler) { quitHandler_ = std::move(handler); }

  // Asks a running copy to come forward; when none runs, removes what a crashed copy left and
  // listens. Blocks for at most a few seconds.
  Claimed claim();

  bool isListening() const { return server_ && server_->isListening(); }

 private:
  void acceptConnections();
  void act(class QLocalSocket* connection, bool quit);

  std::filesystem::path socketPath_;
  std::function<void()> handler_;
  std::function<void(QuitReply)> quitHandler_;
  std::unique_ptr<QLocalServer> server_;
  // Names this copy's process to later copies while it listens.
  std::optional<InstanceMark> mark_;
};

}  // namespace vessaro::platform::qt
