#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>
#include <vector>

namespace vessaro::platform::qt {

// Shows the items selected in the desktop's file manager (the freedesktop FileManager1
// service on the session bus); where no such service answers, opens their parent folders with
// `openFolder`. Never waits for the file manager.
void revealInFileViewer(const std::vector<std::filesystem::path>& paths,
                        std::function<void(const QUrl& folder)> openFolder);

}  // namespace vessaro::platform::qt
