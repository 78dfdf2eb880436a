// A window that takes the keyboard focus on the display named by DISPLAY and prints each key
// event it receives, one a line: "press Next", "release Next". With --stamps each line ends with
// the CLOCK_MONOTONIC time in ns at which the event was read ("press Next 1234"), which the
// tap-to-key benchmark compares with the moment it sent each tap. It prints "ready" once it has
// the focus, and ends when its stdin closes or the display goes.
//
// Usage: key_recorder [--stamps]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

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

void say(const XEvent& event, bool stamps) {
  const long long stamp = nowNs();
  XKeyEvent key = event.xkey;
  const char* name = XKeysymToString(XLookupKeysym(&key, 0));
  std::printf("%s %s", event.type == KeyPress ? "press" : "release", name != nullptr ? name : "?");
  if (stamps) std::printf(" %lld", stamp);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stamps = argc > 1 && std::strcmp(argv[1], "--stamps") == 0;
  const std::unique_ptr<Display, DisplayCloser> display{XOpenDisplay(nullptr)};
  if (!display) {
    std::fputs("key_recorder: cannot open the display\n", stderr);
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
  for (XEvent event;;) {
    XNextEvent(x, &event);
    if (event.type == MapNotify) break;
  }
  // No window manager need be there: take the focus, as a presentation would be given it.
  XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
  for (XEvent event;;) {
    XNextEvent(x, &event);
    if (event.type == FocusIn) break;
  }
  std::puts("ready");
  std::fflush(stdout);

  pollfd watched[2] = {{ConnectionNumber(x), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == KeyPress || event.type == KeyRelease) say(event, stamps);
    }
    if (poll(watched, 2, -1) < 0) return 1;
    if (watched[1].revents != 0) return 0;
  }
}
