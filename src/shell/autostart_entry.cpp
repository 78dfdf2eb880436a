#include "shell/autostart_entry.h"

#include "text/utf8.h"

namespace vessaro {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A boolean as the key-file readers take it; anything else counts as neither.
bool isTrue(std::string_view value) {
  return value == "true" || value == "1";
}
bool isFalse(std::string_view value) {
  return value == "false" || value == "0";
}

// One argument of an Exec key: quoted, with what the quoting and the string escapes need
// escaped ('"', '`', '$' and '\\'). The argument holds no '%' (see autostartEntryText).
std::string quotedExecArgument(const std::string& argument) {
  // Inside quotes these four take a backslash. Readers undo the file format's string escapes
  // first, so every backslash is doubled once more.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace

Result<std::string> autostartEntryText(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  if (path.empty()) return Error{"Vessaro cannot tell the path of its own program."};
  const std::string shown = text::lenientDecodeUtf8(path);
  const std::string refused = "The path of the program, " + shown + ", ";
  if (shown != path) {
    return Error{refused +
                 "is not UTF-8 text, which an autostart entry must be. Install "
                 "Vessaro in a folder whose path is UTF-8 text."};
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) {
      return Error{refused +
                   "holds a control character (a tab or a line break, say), which an "
                   "autostart entry cannot hold. Install Vessaro in a folder whose "
                   "path has none."};
    }
  }
  // The entry format writes '%' as "%%", but GLib looks the program up under the path as
  // written, "%%" and all, and skips the entry; so no desktop built on GLib would start it.
  if (path.find('%') != std::string::npos) {
    return Error{refused +
                 "holds a '%' sign, which desktops built on GLib, GNOME among them, "
                 "cannot start from an autostart entry. Install Vessaro in a folder "
                 "whose path has no '%' sign."};
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vessaro\n"
         "Comment=Supervises the show services from the system tray\n"
         "Exec=" +
         quotedExecArgument(path) +
         "\n"
         "Icon=vessaro\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostartEntryIsOn(std::string_view entry) {
  // As the key-file readers do: comments and blank lines skipped, spaces around '=' and
  // leading spaces ignored, the last value of a key counting; only the main group matters.
  bool inMainGroup = false;
  bool hidden = false;
  bool enabled = true;
  while (!entry.empty()) {
    const auto end = entry.find('\n');
    std::string_view line = trimmed(entry.substr(0, end));
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inMainGroup || equals == std::string_view::npos) continue;
    const auto key = trimmed(line.substr(0, equals));
    const auto value = trimmed(line.substr(equals + 1));
    if (key == "Hidden") hidden = isTrue(value);
    if (key == "X-GNOME-Autostart-enabled") enabled = !isFalse(value);
  }
  return !hidden && enabled;
}

}  // namespace vessaro
