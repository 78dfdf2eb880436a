#pragma once

#include <functional>
#include <utility>

#include "platform/application_delegate.h"

namespace vessaro::platform {

// The rules by which a desktop ends the program, shared by every desktop:
// - terminate() asks the delegate's quit gate; "now" calls applicationWillTerminate and ends;
//   "later" waits for reply(); "cancel" does nothing more;
// - reply(true) while waiting ends as above, reply(false) cancels;
// - a reply given while the gate is still being asked decides the outcome over the gate's
//   answer (the gate can reply from inside itself when its stop request fails at once);
// - a reply while nothing waits is ignored;
// - terminate() while the gate is being asked or a reply is awaited is part of that request.
class TerminationSequence {
 public:
  // `end` leaves the event loop; it runs after applicationWillTerminate.
  TerminationSequence(ApplicationDelegate*& delegate, std::function<void()> end);

  void terminate();
  void reply(bool shouldTerminate);
  // Told each outcome once it is known: true when the program ends, false when the quit was
  // cancelled or refused. Runs before the end itself.
  void setOutcomeHandler(std::function<void(bool ends)> handler) { outcome_ = std::move(handler); }

  bool isWaitingForReply() const { return waiting_; }
  bool hasEnded() const { return ended_; }

 private:
  void finish();
  void cancelled();

  ApplicationDelegate*& delegate_;
  std::function<void()> end_;
  std::function<void(bool)> outcome_;
  bool askingGate_ = false;
  int replyDuringGate_ = -1;  // -1 none, 0 false, 1 true
  bool waiting_ = false;
  bool ended_ = false;
};

}  // namespace vessaro::platform
