#pragma once

#include <string>
#include <vector>

namespace vessaro::keys::testing {

// The X display's keyboard as a test reads and changes it.

// The key codes the X display holds down, as XQueryKeymap reports them; {-1} when the display
// cannot be opened. (Kept apart from the tests: Xlib's macros clash with GoogleTest's names.)
std::vector<int> keysDown(const std::string& display);

// The key code that carries `symbol` (an X keysym), 0 when none does.
int keyCodeOf(const std::string& display, unsigned long symbol);

// Gives the key the symbol (0: none), as a change of keyboard layout does. Every client has
// been told of the new map when it returns.
void setKeySymbol(const std::string& display, int keyCode, unsigned long symbol);

}  // namespace vessaro::keys::testing
