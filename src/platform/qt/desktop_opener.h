#pragma once

#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <string>

#include "platform/desktop.h"

namespace vessaro::platform::qt {

// Opens addresses with the desktop's opener, xdg-open, and learns from its exit status whether it
// could. An opener still running after `patience` is taken to be showing the item: without a
// desktop of its own to hand over to, xdg-open runs the application in the foreground. Where there
// is no xdg-open, Qt's own opener is asked, which can only say whether it found a program at all.
//
// Main thread only. Answers that come after the opener is gone are dropped.
class DesktopOpener {
 public:
  static constexpr std::chrono::milliseconds defaultPatience{10000};

  explicit DesktopOpener(std::chrono::milliseconds patience = defaultPatience);
  ~DesktopOpener();
  DesktopOpener(const DesktopOpener&) = delete;
  DesktopOpener& operator=(const DesktopOpener&) = delete;

  void open(const QUrl& address, OpenFailure failed);
  // Tells `failed` the reason later, on the main thread, as an opener's answer comes.
  void tell(OpenFailure failed, std::string reason);

  struct Door;  // hands the opener's end from its waiter thread to the main thread

 private:
  std::chrono::milliseconds patience_;
  std::unique_ptr<QObject> context_;
  std::shared_ptr<Door> door_;
};

}  // namespace vessaro::platform::qt
