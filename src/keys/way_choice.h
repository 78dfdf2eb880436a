#pragma once

#include <string>

#include "platform/session_facts.h"

namespace vessaro::keys {

enum class Way { uinput, xtest, none };

struct WayChoice {
  Way way = Way::none;
  std::string reason;  // for `none`: one sentence, the reason and what to do
};

// The way the session's facts allow, by the rule the permission watch tells the operator
// (maySendSyntheticKeys): the kernel's input device where it may be written, since it works on
// every desktop; otherwise XTest on an X11 display; otherwise none, with the reason.
WayChoice chooseWay(const platform::SessionFacts& facts, const std::string& uinputPath);

// Where the operator learns how to allow key presses: the help page of the menu entry that
// checks the permission.
std::string permissionHelp();

// What to do when the sender runs where the presentation is not shown.
inline constexpr const char* startWhereShown =
    "start Vessaro in the desktop session that shows the presentation.";

}  // namespace vessaro::keys
