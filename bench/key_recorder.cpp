// A window that takes the keyboard focus and writes one line per key it receives:
// "press <keysym name> <CLOCK_MONOTONIC in ns when the event was read>" (and "release …"), after
// a first line "ready" once it is mapped and focused. The tap-to-key benchmark compares these
// stamps with the moment it sent each tap; the slides end-to-end check uses the key names.
//
// Usage: vessaro_key_recorder [--releases]   (DISPLAY names the X display; SIGTERM ends it)

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

long long nowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

void say(const char* kind, XKeyEvent& event, long long stamp) {
  const KeySym sym = XLookupKeysym(&event, 0);
  const char* name = XKeysymToString(sym);
  std::printf("%s %s %lld\n", kind, name != nullptr ? name : "NoSymbol", stamp);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool releases = argc > 1 && std::strcmp(argv[1], "--releases") == 0;
  const std::unique_ptr<Display, DisplayCloser> display{XOpenDisplay(nullptr)};
  if (!display) {
    std::fprintf(stderr, "vessaro_key_recorder: cannot open the X display\n");
    return 1;
  }
  Display* x = display.get();
  const int screen = DefaultScreen(x);
  const Window window = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0,
                                            static_cast<unsigned>(DisplayWidth(x, screen)),
                                            static_cast<unsigned>(DisplayHeight(x, screen)), 0,
                                            BlackPixel(x, screen), WhitePixel(x, screen));
  XStoreName(x, window, "Key recorder");
  XSelectInput(x, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
  XMapRaised(x, window);
  bool ready = false;
  for (;;) {
    XEvent event{};
    XNextEvent(x, &event);
    const long long stamp = nowNs();
    switch (event.type) {
      case MapNotify:
        // No window manager need be there: take the focus, as a presentation would be given it.
        XSetInputFocus(x, window, RevertToParent, CurrentTime);
        break;
      case FocusIn:
        if (!ready) {
          ready = true;
          std::printf("ready\n");
          std::fflush(stdout);
        }
        break;
      case KeyPress:
        say("press", event.xkey, stamp);
        break;
      case KeyRelease:
        if (releases) say("release", event.xkey, stamp);
        break;
      default:
        break;
    }
  }
}
