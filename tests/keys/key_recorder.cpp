// A window that takes the keyboard focus on the display named by DISPLAY and prints each key
// event it receives, one a line: "press Next", "release Next". It prints "ready" once it has
// the focus, and ends when its stdin closes or the display goes.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdio>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("key_recorder: cannot open the display\n", stderr);
    return 1;
  }
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
  XSelectInput(display, window,
               KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == FocusIn) break;
  }
  std::puts("ready");
  std::fflush(stdout);

  pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      const KeySym symbol = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(symbol);
      std::printf("%s %s\n", event.type == KeyPress ? "press" : "release",
                  name != nullptr ? name : "?");
      std::fflush(stdout);
    }
    if (poll(watched, 2, -1) < 0) return 1;
    if (watched[1].revents != 0) return 0;
  }
}
