/*
 * Turns what the desktop reports, plus the cloud host, into the one set of paths and addresses the
 * program works with. Steps run in order and the first that fails returns its reason, so a caller
 * gets either a complete layout or an error text to print. The configuration folder is the
 * exception: without it the layout still succeeds. Paths are only joined here, so a file missing
 * inside the resource folder is not noticed at this point.
 */
#include "shell/path_layout.h"

#include <cctype>
#include <cstdio>
#include <utility>

#include "text/utf8.h"

namespace vessaro {
namespace {

// A DNS name: dot-separated labels of letters, digits and inner hyphens.
bool isValidHost(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t labelLength = 0;
  // Starting as if after a dot makes the first label follow the same rules as later ones. "a..b"
  // fails at the second dot with length 0, "a-.b" at its dot because of the hyphen before it.
  char previous = '.';
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '.') {
      if (labelLength == 0 || previous == '-') return false;
      labelLength = 0;
    } else if (std::isalnum(u) || c == '-') {
      if (labelLength == 0 && c == '-') return false;
      if (++labelLength > 63) return false;
    } else {
      return false;
    }
    previous = c;
  }
  // The last label has no dot after it to trigger the checks, so they are repeated here;
  // "example.com." ends with length 0 and is refused.
  return labelLength > 0 && previous != '-';
}

std::string fileAddress(const std::filesystem::path& file, std::string_view fragment) {
  std::string address = "file://";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      address += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      address += escaped;
    }
  }
  if (!fragment.empty()) {
    address += '#';
    address += fragment;
  }
  return address;
}

}  // namespace

Result<PathLayout> makePathLayout(platform::Desktop& desktop, std::string_view cloudHost) {
  PathLayout layout;
  const auto supportDirectories = desktop.applicationSupportDirectories();
  if (supportDirectories.empty()) {
    return Error{"Vessaro cannot start: the desktop reports no folder for application data."};
  }
  layout.appSupport = supportDirectories.front();
  layout.dataDir = layout.appSupport / "Vessaro";
  layout.appLog = layout.dataDir / "app.log";
  layout.appLogAddress = fileAddress(layout.appLog, "");
  if (const auto configuration = desktop.userConfigurationDirectory()) {
    layout.autostartEntry = *configuration / "autostart" / "vessaro.desktop";
  }

  // The desktop's libraries take file names as UTF-8 text: an installation under any other
  // name cannot find its own files, whatever they would be called.
  const std::string program = desktop.bundlePath().string();
  if (const auto shown = text::lenientDecodeUtf8(program); shown != program) {
    return Error{
        "Vessaro cannot start: the path of its installation, " + shown +
        ", is not UTF-8 text, which the desktop's libraries cannot use. Install Vessaro in "
        "a folder whose path is UTF-8 text."};
  }

  // Installed where a Debian package keeps its own programs, beside the bin folder.
  layout.keySender =
      (desktop.bundlePath().parent_path() / ".." / "lib" / "vessaro" / "vessaro-keys")
          .lexically_normal();

  const auto resources = desktop.resourceDirectory();
  if (!resources) {
    return Error{"Vessaro cannot start: its resource folder is missing from the installation."};
  }
  layout.resources = *resources;
  layout.appRoot = layout.resources / "app";
  layout.nodeBinary = layout.resources / "node" / "bin" / "node";
  layout.launchScript = layout.appRoot / "scripts" / "launch.mjs";

  // The host goes into the address unescaped, so this check must come first; "example.com:8080" is
  // refused for its colon.
  if (!isValidHost(cloudHost)) {
    return Error{"Vessaro cannot start: the cloud host \"" + std::string(cloudHost) +
                 "\" it was built with is not a valid host name."};
  }
  layout.cloudWorkspace = "https://" + std::string(cloudHost) + "/workspace";

  const auto helpPage = layout.resources / "help" / "permissions.html";
  layout.accessibilityPane = fileAddress(helpPage, "accessibility");
  layout.automationPane = fileAddress(helpPage, "automation");
  return layout;
}

}  // namespace vessaro
