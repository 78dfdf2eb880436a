#pragma once

#include <filesystem>
#include <vector>

namespace vessaro::platform::qt {

// Shows the items selected in the desktop's file manager (the freedesktop FileManager1
// service on the session bus); where no such service answers, opens their parent folders.
// Never waits for the file manager.
void revealInFileViewer(const std::vector<std::filesystem::path>& paths);

}  // namespace vessaro::platform::qt
