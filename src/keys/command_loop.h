#pragma once

#include "keys/sender.h"

namespace vessaro::keys {

// Says the sender's first line on `out`, then answers each command line read from `in`, in
// order, until the end of `in`. SIGTERM and SIGINT must be blocked and arrive on `signalFd` (a
// signalfd): the command being answered is finished, the rest is left. Returns the exit status:
// 0 at the end of the commands or on a signal, 1 when the pipes fail.
int runCommandLoop(Sender& sender, int in, int out, int signalFd);

}  // namespace vessaro::keys
