#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "keys/sender.h"
#include "keys/uinput_device.h"
#include "platform/session_facts.h"

namespace vessaro::keys {

// Chooses the way the session allows and opens it. On X11, a key device that cannot be made
// leaves XTest to try, since the display takes key presses all the same; `note` hears why.
// `settling` is handed to the key device (see UinputDevice::create).
Sender openSender(const platform::SessionFacts& facts, const std::string& uinputPath,
                  UinputDevice::Settling settling,
                  const std::function<void(std::string_view)>& note);

}  // namespace vessaro::keys
