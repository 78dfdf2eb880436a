#pragma once

namespace vessaro::platform {

// Turns SIGINT and SIGTERM into readable bytes on a descriptor, so that an event loop can
// handle them as ordinary events (the quit path) instead of inside a signal handler. SIGPIPE
// is ignored meanwhile.
//
// The handler only writes one byte to a non-blocking pipe, which is async-signal-safe. One
// notifier may exist at a time, since a signal's disposition belongs to the whole process;
// destroying it puts the previous dispositions back.
class SignalNotifier {
 public:
  SignalNotifier();  // throws std::system_error, or std::logic_error when one exists already
  ~SignalNotifier();
  SignalNotifier(const SignalNotifier&) = delete;
  SignalNotifier& operator=(const SignalNotifier&) = delete;

  // Readable while signals wait to be taken.
  int descriptor() const { return readEnd_; }
  // Empties the descriptor; answers how many signals arrived since the last call.
  int takeSignals();

  // Once the program has decided to end, SIGINT and SIGTERM are ignored for the rest of the
  // process, also after this notifier is gone: the end must not be turned into a death by
  // signal while the application object is taken down. Children still start with the default.
  void ignoreQuitSignalsFromNowOn();

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  bool quitSignalsIgnored_ = false;
};

}  // namespace vessaro::platform
