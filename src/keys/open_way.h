#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "keys/sender.h"
#include "platform/trust_decision.h"

namespace vessaro::keys {

// Chooses the way the session allows and opens it. On X11, a key device that cannot be made
// leaves XTest to try, since the display takes key presses all the same; `note` hears why.
Sender openSender(const platform::SessionFacts& facts, const std::string& uinputPath,
                  const std::function<void(std::string_view)>& note);

}  // namespace vessaro::keys
