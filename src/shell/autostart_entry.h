#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vessaro {

// The XDG autostart entry that starts the program at login. Empty when the executable's path
// cannot be written in a desktop entry (a control character, or bytes that are not UTF-8).
std::optional<std::string> autostartEntryText(const std::filesystem::path& executable);

// One argument of an Exec key: quoted, with what the quoting and the string escapes need
// escaped ('"', '`', '$', '\\' and '%').
std::string quotedExecArgument(const std::string& argument);

}  // namespace vessaro
