#pragma once

#include <linux/input.h>

#include <array>
#include <memory>
#include <span>

#include "keys/key_way.h"

namespace vessaro::keys {

// The kernel's key code for each key.
unsigned short evdevCode(Key key);

// A press as the kernel's input device takes it: key down, report, key up, report.
std::array<input_event, 4> pressEvents(Key key);

// Where the events go: the device's descriptor in the program, a recorder in tests.
class EventWriter {
 public:
  virtual ~EventWriter() = default;
  // Writes the events in one write(), so they reach the kernel whole or not at all.
  virtual Result<void> write(std::span<const input_event> events) = 0;
};

// Presses keys through a made-up keyboard of the kernel: works on X11 and every Wayland desktop.
class UinputWay final : public KeyWay {
 public:
  explicit UinputWay(std::unique_ptr<EventWriter> writer) : writer_(std::move(writer)) {}
  Result<void> press(Key key) override;

 private:
  std::unique_ptr<EventWriter> writer_;
};

}  // namespace vessaro::keys
