#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vessaro {

// The XDG autostart entry that starts the program at login, or why the executable's path
// cannot be written in one that desktops launch (a '%' sign, a control character, bytes
// that are not UTF-8).
Result<std::string> autostartEntryText(const std::filesystem::path& executable);

// Whether an autostart entry starts its program, as desktops read it: not when its
// [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false.
bool autostartEntryIsOn(std::string_view entry);

}  // namespace vessaro
