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

// Where the operator learns how to allow key presses.
inline constexpr const char* permissionHelp =
    "the help page of \"Check Key Press Permission\u2026\" in Vessaro's menu";

}  // namespace vessaro::keys
