#pragma once

#include <filesystem>
#include <memory>

#include "platform/task.h"

namespace vessaro {

// Builds, but does not launch, the command that starts `program` again once this process has
// ended.
std::shared_ptr<platform::Task> relaunchCommand(const std::filesystem::path& program);

}  // namespace vessaro
