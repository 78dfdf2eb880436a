#pragma once

#include <memory>
#include <string_view>

#include "base/main_queue_link.h"
#include "platform/pipe.h"
#include "supervision/app_log.h"
#include "supervision/service_output.h"

namespace vessaro {

class ShowServices;

// What the show services write once they serve, matched case-sensitively as a plain
// substring (alreadyRunningMarker, for another copy that serves, comes with ServiceOutput).
inline constexpr std::string_view readyMarker = "Vessaro is running";

// The state of one run of the supervised show services, from its start to the end of its
// exit handling: all that the relay (reader thread) and the exit drain (waiter thread) use.
// serviceOutput is touched by one thread at a time, one after the other, never under a lock:
// the relay's calls (one at a time), then the drain on the waiter thread once the relay has
// been removed, then the exit handling on the main thread, which the waiter posts after the
// drain. The stop fields are only touched on the main thread.
//
// The pipe's readability handler refers to the run weakly, so the run does not keep itself
// alive through run -> pipe -> handle -> handler -> run. The termination handler owns the run
// until the exit has been handled.
struct ServiceRun {
  std::shared_ptr<AppLog> log;
  std::shared_ptr<MainQueueLink<ShowServices>> link;
  ServiceOutput serviceOutput;
  // Main thread: stop requests out for this run, and whether one was accepted; either makes
  // its end one that was asked for.
  int stopRequestsOut = 0;
  bool stopAccepted = false;
  // Declared last so that it goes first: destroying the pipe's reading end stops the relay
  // before the rest of the run is gone.
  std::shared_ptr<platform::Pipe> pipe;
};

}  // namespace vessaro
