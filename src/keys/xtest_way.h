#pragma once

#include <memory>
#include <string>

#include "keys/key_way.h"

namespace vessaro::keys {

// The X key symbol of each key (X11's keysym values: Next, Prior, Home, End, F5, Escape, b).
unsigned long keySymbol(Key key);

// What XTest offers: the display in the program, a recorder in tests.
class XKeyOutput {
 public:
  virtual ~XKeyOutput() = default;
  // The key code of the symbol in the display's keyboard map, 0 when it has none; fails when
  // the display is gone.
  virtual Result<unsigned> keyCode(unsigned long symbol) = 0;
  // Queues a made-up key event; nothing reaches the server until flush().
  virtual void fakeKey(unsigned keyCode, bool down) = 0;
  // Sends what is queued; fails when the display is gone.
  virtual Result<void> flush() = 0;
};

// Presses keys as if typed on the X display's keyboard.
class XTestWay final : public KeyWay {
 public:
  explicit XTestWay(std::unique_ptr<XKeyOutput> output) : output_(std::move(output)) {}
  Result<void> press(Key key) override;

 private:
  std::unique_ptr<XKeyOutput> output_;
};

}  // namespace vessaro::keys
