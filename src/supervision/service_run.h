#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/pipe.h"
#include "supervision/service_output.h"

namespace vessaro {

// What the show services write once they serve, matched case-sensitively as a plain
// substring (alreadyRunningMarker, for another copy that serves, comes with ServiceOutput).
inline constexpr std::string_view readyMarker = "Vessaro is running";

// The state of one run of the supervised show services, from its start to the end of its
// exit handling. The relay (reader thread), the exit drain (waiter thread) and the exit
// decision (main thread) all use it; serviceOutput is only touched under `mutex`.
//
// The pipe's readability handler refers to the run weakly, so the run does not keep itself
// alive through run -> pipe -> handle -> handler -> run. The termination handler owns the run
// until the exit has been handled.
struct ServiceRun {
  std::mutex mutex;
  ServiceOutput serviceOutput;  // guarded by mutex
  // Declared last so that it goes first: destroying the pipe's reading end stops the relay
  // before the rest of the run is gone.
  std::shared_ptr<platform::Pipe> pipe;
};

}  // namespace vessaro
