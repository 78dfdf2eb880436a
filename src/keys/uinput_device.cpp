/*
 * Makes a virtual keyboard with libevdev and sends key events to it. create opens the input
 * device, describes a keyboard, has the kernel make it and waits if asked to; write then sends
 * through the same descriptor. A step that fails returns an Error worded for the operator, and the
 * owning types release what was made up to then.
 */
#include "keys/uinput_device.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "keys/way_choice.h"
#include "text/one_line.h"

namespace vessaro::keys {
namespace {

// A new input device is found by the desktop a moment after it appears; key presses sent
// before that are lost.
constexpr auto settleTime = std::chrono::milliseconds(300);

Error creationError(const std::string& path, int error) {
  return Error{"The key device could not be made through " + text::oneLine(path) + " (" +
               std::strerror(error) + "), so key presses cannot be sent: check the udev rule on " +
               permissionHelp() + ", then restart Vessaro."};
}

}  // namespace

void UinputDevice::FreeDescription::operator()(libevdev* description) const {
  libevdev_free(description);
}
void UinputDevice::DestroyDevice::operator()(libevdev_uinput* device) const {
  libevdev_uinput_destroy(device);
}

Result<std::unique_ptr<UinputDevice>> UinputDevice::create(const std::string& path,
                                                           Settling settling) {
  // Opened as libevdev opens it itself; a device this user may only write (which the rule
  // accepts) is opened for writing alone.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid() && errno == EACCES) {
    // If this fails too, errno comes from this second attempt, and that is the one reported below.
    fd.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
  }
  if (!fd.valid()) return creationError(path, errno);
  Description description(libevdev_new());
  if (!description) return creationError(path, ENOMEM);
  libevdev_set_name(description.get(), "Vessaro slide keys");
  libevdev_enable_event_type(description.get(), EV_KEY);
  for (Key key : allKeys) {
    // The kernel drops events for codes a device did not declare, so a key missing from allKeys
    // would be pressed without effect.
    libevdev_enable_event_code(description.get(), EV_KEY, evdevCode(key), nullptr);
  }
  libevdev_uinput* made = nullptr;
  const int failure = libevdev_uinput_create_from_device(description.get(), fd.get(), &made);
  // libevdev returns a negative errno, so the sign is turned for strerror: -13 becomes 13, EACCES.
  if (failure != 0) return creationError(path, -failure);
  // libevdev does not close a descriptor that its caller supplied, so fd has to stay open as long
  // as the device and moves into the same object.
  Device device(made);
  if (settling == Settling::wait) std::this_thread::sleep_for(settleTime);
  return std::make_unique<UinputDevice>(std::move(fd), std::move(description), std::move(device));
}

UinputDevice::UinputDevice(platform::UniqueFd fd, Description description, Device device)
    : fd_(std::move(fd)), description_(std::move(description)), device_(std::move(device)) {}

Result<void> UinputDevice::write(std::span<const input_event> events) {
  const auto bytes = events.size_bytes();
  ssize_t written;
  // A write interrupted by a signal before it took anything returns EINTR, so repeating it whole
  // sends no event twice.
  do {
    written = ::write(libevdev_uinput_get_fd(device_.get()), events.data(), bytes);
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(bytes)) return {};
  // errno has a meaning only after a negative result; a short count gets its own words.
  const std::string why = written < 0 ? std::strerror(errno) : "a part of the press was taken";
  return Error{"The key press could not be sent through the key device (" + why + ")."};
}

}  // namespace vessaro::keys
