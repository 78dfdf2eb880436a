#include "shell/autostart_entry.h"

#include "text/utf8.h"

namespace vessaro {

std::string quotedExecArgument(const std::string& argument) {
  // Inside quotes these four take a backslash; '%' would start a field code. Readers undo
  // the file format's string escapes first, so every backslash is doubled once more.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> autostartEntryText(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  if (path.empty() || text::lenientDecodeUtf8(path) != path) return std::nullopt;
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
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

}  // namespace vessaro
