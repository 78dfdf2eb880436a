#include "platform/qt/display_check.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vessaro::platform::qt {
namespace {

const char* const whatToSet =
    "Start it inside a desktop session, or set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to "
    "the session's display.";

std::string shown(const char* name) {
  const QByteArray value = qgetenv(name);
  // Appended piece by piece: GCC 12 reports a false overlap (-Wrestrict) for `"=" + string`
  // in optimised builds.
  std::string said(name);
  if (value.isEmpty()) {
    said += " unset";
  } else {
    said += '=';
    said.append(value.constData(), static_cast<std::size_t>(value.size()));
  }
  return said;
}

// Prints Qt's messages as its default handler does; a fatal one during start-up is the display
// that could not be opened.
void onStartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    return;
  }
  std::fprintf(stderr, "Vessaro cannot start: it cannot open a display (%s, %s). %s\n",
               shown("DISPLAY").c_str(), shown("WAYLAND_DISPLAY").c_str(), whatToSet);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

std::optional<std::string> missingDisplay() {
  // An explicit platform list ("wayland;xcb", "offscreen", "xcb:option") that names neither
  // display system decides by itself.
  const QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  if (!platforms.isEmpty()) {
    bool needsDisplay = false;
    for (const QByteArray& entry : platforms.split(';')) {
      const QByteArray name = entry.split(':').first().trimmed();
      if (name == "xcb" || name.startsWith("wayland")) needsDisplay = true;
    }
    if (!needsDisplay) return std::nullopt;
  }
  // Qt's Wayland client falls back to "wayland-0" in a Wayland session.
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
      qgetenv("XDG_SESSION_TYPE") == "wayland") {
    return std::nullopt;
  }
  return std::string(
             "Vessaro cannot start: there is no display (DISPLAY and WAYLAND_DISPLAY are "
             "unset). ") +
         whatToSet;
}

DisplayFailureGuard::DisplayFailureGuard() {
  qInstallMessageHandler(onStartupMessage);
}

DisplayFailureGuard::~DisplayFailureGuard() {
  qInstallMessageHandler(nullptr);
}

}  // namespace vessaro::platform::qt
