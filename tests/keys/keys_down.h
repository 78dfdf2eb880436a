#pragma once

#include <string>
#include <vector>

namespace vessaro::keys::testing {

// The key codes the X display holds down, as XQueryKeymap reports them; {-1} when the display
// cannot be opened. (Kept apart from the tests: Xlib's macros clash with GoogleTest's names.)
std::vector<int> keysDown(const std::string& display);

}  // namespace vessaro::keys::testing
