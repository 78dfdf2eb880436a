#pragma once

#include <functional>
#include <memory>

#include "platform/desktop.h"

namespace vessaro::platform::qt {

// A dialog shown without a loop of its own. Destroying it closes the dialog, and its answer is
// never told.
class ShownDialog {
 public:
  virtual ~ShownDialog() = default;
};

// An alert as a message box: the message as its text, the informative text below it, the
// buttons in the order added answering 1000, 1001, ...; without buttons a single "OK"
// (answering 1000). The first button is the default (Return). Escape or closing the box
// answers as the last button does, the way a "Cancel" or "Later" would be chosen.
//
// A folder dialog for one existing directory (or one existing file when directories cannot be
// chosen): the message shown in the dialog and as its title, the prompt as the accepting
// button's label. Answers 1 with the choice, or 0 when cancelled.
//
// Both are application-modal and shown at once, without a loop of their own: `closed` is told
// the answer from inside the dialog's own signal as the person closes it. `bringToFront` raises
// and activates the dialog once it shows.
std::unique_ptr<ShownDialog> showAlertBox(const Alert& alert, bool bringToFront,
                                          std::function<void(int answer)> closed);
std::unique_ptr<ShownDialog> showFolderDialog(const OpenPanel& panel, bool bringToFront,
                                              std::function<void(OpenPanelResult)> closed);

}  // namespace vessaro::platform::qt
