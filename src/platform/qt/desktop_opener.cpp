/*
 * Runs xdg-open as a task and turns its exit status into a sentence for the caller's failure
 * callback. The exit reaches the termination handler, which passes it through the Door as a queued
 * call on `context_`, where the shared Request is settled. A timer on the same context settles
 * that request without a failure once `patience_` has passed, so whichever comes second changes
 * nothing. Success is silent: the callback runs only when there is a reason to give.
 */
#include "platform/qt/desktop_opener.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <QTimer>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/task.h"

namespace vessaro::platform::qt {

struct DesktopOpener::Door {
  std::mutex mutex;
  QObject* context = nullptr;  // null once the opener is gone

  // The lock makes the null check and the posting one step, so the context cannot be deleted
  // between them.
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (context != nullptr) {
      QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    }
  }
};

namespace {

// xdg-open's exit statuses, in words.
std::string openerFailure(int status) {
  const std::string code = std::to_string(status);
  // 128 plus the signal number is the shell's convention: 143 gives 143 - 128 = 15, SIGTERM.
  if (status > 128) {
    return "The desktop's opener (xdg-open) was ended by signal " + std::to_string(status - 128) +
           ".";
  }
  switch (status) {
    case 1:
      return "The desktop's opener (xdg-open) did not accept the request (status 1).";
    case 2:
      return "It is not there (xdg-open ended with status 2).";
    case 3:
      return "No application on this desktop opens it (xdg-open ended with status 3).";
    case 4:
      return "The application that opens it failed (xdg-open ended with status 4).";
    default:
      return "The desktop's opener (xdg-open) failed with status " + code + ".";
  }
}

// One request, settled once: by the opener's end or by the bound, whichever comes first. Main
// thread only.
struct Request {
  OpenFailure failed;
  bool settled = false;

  // `failure` empty: opened (or taken to be opening).
  void settle(std::string failure) {
    // The flag is set before the callback runs, so a second call returns here, even one made from
    // inside the callback.
    if (std::exchange(settled, true)) return;
    auto tell = std::exchange(failed, nullptr);
    if (!failure.empty() && tell) tell(std::move(failure));
  }
};

}  // namespace

DesktopOpener::DesktopOpener(std::chrono::milliseconds patience)
    : patience_(patience), context_(std::make_unique<QObject>()), door_(std::make_shared<Door>()) {
  door_->context = context_.get();
}

DesktopOpener::~DesktopOpener() {
  {
    // Cleared before the object is deleted: a later post finds null, and work already queued goes
    // with the object.
    std::lock_guard lock(door_->mutex);
    door_->context = nullptr;
  }
  context_.reset();
}

void DesktopOpener::tell(OpenFailure failed, std::string reason) {
  if (!failed) return;
  // Queued even from the main thread, so `open` has returned before the callback runs.
  door_->post([failed = std::move(failed), reason = std::move(reason)] { failed(reason); });
}

void DesktopOpener::open(const QUrl& address, OpenFailure failed) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(address)) {
      tell(std::move(failed),
           "This desktop has no program to open it with (xdg-open is not installed).");
    }
    return;
  }

  auto request = std::make_shared<Request>();
  request->failed = std::move(failed);
  auto task = Task::create();
  task->setExecutable(opener.toStdString());
  task->setArguments({address.toString(QUrl::FullyEncoded).toStdString()});
  // Held weakly, so a running opener does not keep the door alive after its owner.
  task->setTerminationHandler([door = std::weak_ptr<Door>(door_), request](Task& ended) {
    const int status = ended.terminationStatus();
    if (auto open = door.lock()) {
      open->post([request, status] {
        request->settle(status == 0 ? std::string() : openerFailure(status));
      });
    }
  });
  if (auto launched = task->launch(); !launched) {
    task->setTerminationHandler({});
    door_->post([request, reason = launched.error().description] {
      request->settle("The desktop's opener could not start: " + reason + ".");
    });
    return;
  }
  // The opener is not stopped at the bound: it may be the application showing the item.
  QTimer::singleShot(patience_, context_.get(), [request] { request->settle({}); });
}

}  // namespace vessaro::platform::qt
