#include <string>
#include <utility>

#include "shell/app_delegate.h"

namespace vessaro {

void AppDelegate::reportDataFileRefused(std::string name, std::string description) {
  desktop.dispatchAsync([controller = weak_from_this(), name = std::move(name),
                         description = std::move(description)]() mutable {
    auto self = controller.lock();
    if (self == nullptr || !self->refusedDataFiles.insert(name).second) return;
    self->runAlert("Vessaro cannot write " + name,
                   description +
                       ". Vessaro leaves it as it is and writes nothing through it. "
                       "Move it out of the data folder, and Vessaro writes a new " +
                       name + " in its place.");
  });
}

}  // namespace vessaro
