/*
 * Tells the person about a refused data file through an alert queued on the desktop, at most once
 * per file name.
 */
#include <string>
#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

void AppDelegate::reportDataFileRefused(std::string name, std::string description) {
  std::string title = "Vessaro cannot write " + name;
  std::string text = description +
                     ". Vessaro leaves it as it is and writes nothing through it. "
                     "Move it out of the data folder, and Vessaro writes a new " +
                     name + " in its place.";
  // The name is moved only here, after both texts have been built from it.
  reportDataFileOnce(std::move(name), std::move(title), std::move(text));
}

void AppDelegate::reportDataFileOnce(std::string name, std::string title, std::string text) {
  desktop.dispatchAsync([controller = weak_from_this(), name = std::move(name),
                         title = std::move(title), text = std::move(text)]() mutable {
    auto self = controller.lock();
    // The name is recorded before the alert opens, so a second report that runs while it is still
    // open is dropped.
    if (self == nullptr || !self->refusedDataFiles.insert(name).second) return;
    self->runAlert(title, text);
  });
}

}  // namespace vessaro
