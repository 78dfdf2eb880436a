#include "keys/x_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/socket.h>

#include "keys/way_choice.h"
#include "text/one_line.h"

namespace vessaro::keys {
namespace {

// Xlib's own handler prints a note and ends the process; the sender keeps answering instead.
int quietIoError(Display*) {
  return 0;
}

}  // namespace

Result<std::unique_ptr<XDisplay>> XDisplay::open(const std::string& name) {
  // Built by appends: GCC 12 at -O3 takes the concatenation for an overlapping copy.
  std::string shown = "\"";
  shown += text::oneLine(name);
  shown += '"';
  XSetIOErrorHandler(quietIoError);
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) {
    return Error{"The X display " + shown +
                 " cannot be reached, so key presses cannot be sent: " + startWhereShown};
  }
  auto opened = std::make_unique<XDisplay>(display, name);
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    return Error{"The X display " + shown +
                 " has no XTest extension, so key presses cannot be sent: allow /dev/uinput as " +
                 permissionHelp() + " shows, then restart Vessaro."};
  }
  return opened;
}

XDisplay::XDisplay(Display* display, std::string name) : display_(display), name_(std::move(name)) {
  XSetIOErrorExitHandler(display_, connectionLost, this);
}

XDisplay::~XDisplay() {
  // A lost display may not be used again, not even to close it.
  if (!lost_) XCloseDisplay(display_);
}

void XDisplay::connectionLost(Display*, void* self) {
  static_cast<XDisplay*>(self)->lost_ = true;
}

Error XDisplay::lostError() const {
  return Error{"The X display \"" + text::oneLine(name_) +
               "\" was lost, so key presses cannot be sent: " + startWhereShown};
}

void XDisplay::catchUp() {
  if (lost_) return;
  const int fd = ConnectionNumber(display_);
  pollfd readable{fd, POLLIN, 0};
  if (::poll(&readable, 1, 0) <= 0) return;
  char byte;
  // A server that has gone is seen here, before Xlib meets it: Xlib's own recovery from a lost
  // connection unlocks the display's lock twice.
  if ((readable.revents & (POLLHUP | POLLERR)) != 0 ||
      ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
    lost_ = true;
    return;
  }
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // The keyboard map changed (another layout): reading the news is what lets Xlib's XKB side
    // update its copy of the map; without XKB the copy is renewed here.
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
  }
}

Result<unsigned> XDisplay::keyCode(unsigned long symbol) {
  catchUp();
  if (lost_) return lostError();
  return static_cast<unsigned>(XKeysymToKeycode(display_, symbol));
}

void XDisplay::fakeKey(unsigned keyCode, bool down) {
  if (lost_) return;
  XTestFakeKeyEvent(display_, keyCode, down ? True : False, CurrentTime);
}

Result<void> XDisplay::flush() {
  if (!lost_) XFlush(display_);
  if (!lost_) return {};
  return lostError();
}

}  // namespace vessaro::keys
