#pragma once

#include <string_view>

#include "base/error.h"

namespace vessaro::keys {

// The keys that presentation programs and USB clickers agree on.
enum class Key { pageDown, pageUp, home, end, f5, escape, b };
// Every key, for whatever must know them all (the keys a made-up keyboard has).
inline constexpr Key allKeys[] = {Key::pageDown, Key::pageUp, Key::home, Key::end,
                                  Key::f5,       Key::escape, Key::b};

// The key's name as people read it, for messages.
std::string_view keyName(Key key);

// One way of pressing a key in the window in front. A press is the key going down and up again,
// handed to the system in one go: a sender that is killed in between leaves no key held.
class KeyWay {
 public:
  virtual ~KeyWay() = default;
  // The error's description is one sentence, fit for the answer line.
  virtual Result<void> press(Key key) = 0;
};

}  // namespace vessaro::keys
