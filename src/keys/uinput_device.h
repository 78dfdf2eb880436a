#pragma once

#include <memory>
#include <string>

#include "keys/uinput_way.h"
#include "platform/unique_fd.h"

struct libevdev;
struct libevdev_uinput;

namespace vessaro::keys {

// A keyboard of the kernel's made-up input device that has just the keys the sender presses.
// Destroying it removes the device.
class UinputDevice final : public EventWriter {
  struct FreeDescription {
    void operator()(libevdev* description) const;
  };
  struct DestroyDevice {
    void operator()(libevdev_uinput* device) const;
  };

 public:
  using Description = std::unique_ptr<libevdev, FreeDescription>;
  using Device = std::unique_ptr<libevdev_uinput, DestroyDevice>;

  // `wait`: returns once the desktop has had time to find the new device, so that the first
  // press is not lost; a check that only makes the device and destroys it again skips that.
  enum class Settling { wait, skip };
  static Result<std::unique_ptr<UinputDevice>> create(const std::string& path, Settling settling);
  UinputDevice(platform::UniqueFd fd, Description description, Device device);

  Result<void> write(std::span<const input_event> events) override;

 private:
  // Declared in this order so that the device goes first: destroying it releases, in the
  // kernel, any key it still held down.
  platform::UniqueFd fd_;
  Description description_;
  Device device_;
};

}  // namespace vessaro::keys
