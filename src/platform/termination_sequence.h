#pragma once

#include <functional>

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

  bool isWaitingForReply() const { return waiting_; }
  bool hasEnded() const { return ended_; }

 private:
  void finish();

  ApplicationDelegate*& delegate_;
  std::function<void()> end_;
  bool askingGate_ = false;
  int replyDuringGate_ = -1;  // -1 none, 0 false, 1 true
  bool waiting_ = false;
  bool ended_ = false;
};

}  // namespace vessaro::platform
