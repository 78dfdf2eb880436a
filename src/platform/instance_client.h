#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "instance/instance_protocol.h"

namespace vessaro::platform {

// Sends one request to the copy listening on `socket`: connecting, sending and the "ready" are
// bounded by `instance::readyBound`, the answer after the "go" by `answerBound`. Needs no display
// and no event loop.
instance::InstanceAnswer askRunningInstance(const std::filesystem::path& socket,
                                            std::string_view request,
                                            std::chrono::milliseconds answerBound);

}  // namespace vessaro::platform
