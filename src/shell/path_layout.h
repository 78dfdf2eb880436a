#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/desktop.h"

namespace vessaro {

// The data folder and each parent the launch makes: for the owner only.
inline constexpr unsigned dataDirMode = 0700;

// The locations the whole program works with, computed once at start.
struct PathLayout {
  std::filesystem::path appSupport;    // the user's application data folder
  std::filesystem::path dataDir;       // appSupport/Vessaro
  std::filesystem::path resources;     // what the installation ships
  std::filesystem::path appRoot;       // resources/app: the show services' working folder
  std::filesystem::path nodeBinary;    // resources/node/bin/node
  std::filesystem::path launchScript;  // resources/app/scripts/launch.mjs
  // <the executable's folder>/../lib/vessaro/vessaro-keys: the key sender, which keyPressesAllowed
  // asks whether key presses can be sent.
  std::filesystem::path keySender;
  std::filesystem::path appLog;  // dataDir/app.log
  std::string appLogAddress;     // its file:// address, for the desktop to open
  // $XDG_CONFIG_HOME/autostart/vessaro.desktop; empty when the desktop has no configuration
  // folder.
  std::filesystem::path autostartEntry;
  std::string cloudWorkspace;  // https://<cloud host>/workspace
  // Where the desktop shows how to grant the two permissions slide control needs.
  std::string accessibilityPane;
  std::string automationPane;
};

// Computes the layout from what the desktop reports. Fails, saying why, when there is no
// application data folder, no resource folder, or the cloud host does not make a valid
// address; the program must not go on then.
Result<PathLayout> makePathLayout(platform::Desktop& desktop, std::string_view cloudHost);

}  // namespace vessaro
