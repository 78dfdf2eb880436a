#pragma once

#include "platform/desktop.h"

namespace vessaro::platform::qt {

// Runs an alert as a message box: the message as its text, the informative text below it,
// the buttons in the order added answering 1000, 1001, ...; without buttons a single "OK"
// (answering 1000). The first button is the default (Return). Escape or closing the box
// answers as the last button does, the way a "Cancel" or "Later" would be chosen.
// `bringToFront` raises and activates the box once it shows.
int runAlertBox(const Alert& alert, bool bringToFront);

// Runs a folder dialog for one existing directory (or one existing file when directories
// cannot be chosen): the message shown in the dialog and as its title, the prompt as the
// accepting button's label. Answers 1 with the choice, or 0 when cancelled.
OpenPanelResult runFolderDialog(const OpenPanel& panel, bool bringToFront);

}  // namespace vessaro::platform::qt
