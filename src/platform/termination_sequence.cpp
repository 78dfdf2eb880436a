#include "platform/termination_sequence.h"

#include <utility>

namespace vessaro::platform {

TerminationSequence::TerminationSequence(ApplicationDelegate*& delegate, std::function<void()> end)
    : delegate_(delegate), end_(std::move(end)) {}

void TerminationSequence::terminate() {
  // A request while one is being decided is answered by that one: the gate is not asked
  // again, also not from inside itself (a modal alert there runs the event loop).
  if (ended_ || askingGate_ || waiting_) return;
  if (delegate_ == nullptr) {
    finish();
    return;
  }
  askingGate_ = true;
  replyDuringGate_ = -1;
  const TerminateReply answer = delegate_->applicationShouldTerminate();
  askingGate_ = false;

  if (replyDuringGate_ >= 0) {
    // The gate already decided from inside itself; its answer no longer matters.
    waiting_ = false;
    if (replyDuringGate_ == 1) {
      finish();
    } else {
      cancelled();
    }
    return;
  }
  switch (answer) {
    case TerminateReply::now:
      finish();
      break;
    case TerminateReply::later:
      waiting_ = true;
      break;
    case TerminateReply::cancel:
      cancelled();
      break;
  }
}

void TerminationSequence::reply(bool shouldTerminate) {
  if (ended_) return;
  if (askingGate_) {
    replyDuringGate_ = shouldTerminate ? 1 : 0;
    return;
  }
  if (!waiting_) return;
  waiting_ = false;
  if (shouldTerminate) {
    finish();
  } else {
    cancelled();
  }
}

void TerminationSequence::finish() {
  if (ended_) return;
  ended_ = true;
  if (outcome_) outcome_(true);
  if (delegate_ != nullptr) delegate_->applicationWillTerminate();
  if (end_) end_();
}

void TerminationSequence::cancelled() {
  if (outcome_) outcome_(false);
}

}  // namespace vessaro::platform
