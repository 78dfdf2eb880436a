#pragma once

#include <optional>
#include <string>
#include <vector>

#include "keys/key_way.h"
#include "keys/uinput_way.h"
#include "keys/xtest_way.h"

namespace vessaro::keys::testing {

// Each write() the uinput way makes, as the events it held.
struct RecordingWriter final : EventWriter {
  std::vector<std::vector<input_event>>* writes;
  std::optional<std::string> failure;  // set: every write fails with this
  explicit RecordingWriter(std::vector<std::vector<input_event>>* into) : writes(into) {}
  Result<void> write(std::span<const input_event> events) override {
    writes->emplace_back(events.begin(), events.end());
    if (failure) return Error{*failure};
    return {};
  }
};

// Each call the XTest way makes, as "code <symbol>", "down <code>", "up <code>", "flush".
struct RecordingOutput final : XKeyOutput {
  std::vector<std::string>* calls;
  unsigned code = 42;                        // the key code every symbol has
  std::optional<std::string> lookupFailure;  // set: the display is gone
  std::optional<std::string> flushFailure;
  explicit RecordingOutput(std::vector<std::string>* into) : calls(into) {}
  Result<unsigned> keyCode(unsigned long symbol) override {
    calls->push_back("code " + std::to_string(symbol));
    if (lookupFailure) return Error{*lookupFailure};
    return code;
  }
  void fakeKey(unsigned keyCode, bool down) override {
    calls->push_back((down ? "down " : "up ") + std::to_string(keyCode));
  }
  Result<void> flush() override {
    calls->push_back("flush");
    if (flushFailure) return Error{*flushFailure};
    return {};
  }
};

// The keys pressed, for tests of what is answered rather than how keys are pressed.
struct RecordingWay final : KeyWay {
  std::vector<Key>* pressed;
  explicit RecordingWay(std::vector<Key>* into) : pressed(into) {}
  Result<void> press(Key key) override {
    pressed->push_back(key);
    return {};
  }
};

}  // namespace vessaro::keys::testing
