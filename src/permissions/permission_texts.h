#pragma once

#include <string_view>

namespace vessaro {

// What the person reads about the key-press permission, which slide control needs. The two desktops
// grant it in different ways, so each build speaks of its own: a macOS build of the Accessibility
// switch in System Settings, a Linux build of synthetic key presses (X11, or /dev/uinput on
// Wayland) and of the help page that shows how to allow them.
struct PermissionTexts {
  std::string_view menuEntry;

  std::string_view reenableMessage;
  std::string_view reenableInformative;
  std::string_view reenableOpenButton;

  std::string_view restartMessage;
  std::string_view restartInformative;
  std::string_view restartNowButton;

  std::string_view laterButton;

  std::string_view goodMessage;
  std::string_view goodInformative;

  // Whether the desktop's own prompt is the very page the command opens first; the command
  // then leaves the opening to the prompt, so the page opens once.
  bool promptOpensPermissionPage;
};

// The same on both desktops.
inline constexpr std::string_view restartInformative =
    "Vessaro needs to restart before phones can move slides. Restart now? "
    "If a session is Live, put it on Standby first.";
inline constexpr std::string_view restartNowButton = "Restart Now";
inline constexpr std::string_view laterButton = "Later";
inline constexpr std::string_view goodMessage = "Permissions look good";

inline constexpr PermissionTexts macPermissionTexts{
    .menuEntry = "Check Mac Permissions\u2026",
    .reenableMessage = "Turn Accessibility on again for this update",
    .reenableInformative =
        "macOS sees each new version of Vessaro as a new app, so the switch you turned on before "
        "no longer applies.\n\n"
        "1. In Accessibility, select Vessaro and click \u2212 to remove it.\n"
        "2. Click +, choose Vessaro in Applications, and switch it on.\n"
        "3. Restart Vessaro when asked.\n\n"
        "This stops once Vessaro is signed with an Apple Developer ID.",
    .reenableOpenButton = "Open Accessibility Settings",
    .restartMessage = "Accessibility is on",
    .restartInformative = restartInformative,
    .restartNowButton = restartNowButton,
    .laterButton = laterButton,
    .goodMessage = goodMessage,
    .goodInformative =
        "Vessaro can move slides. If PowerPoint or Keynote still won't respond, check System "
        "Settings \u2192 Privacy & Security \u2192 Automation and make sure Vessaro may control "
        "System Events and your presentation app.",
    .promptOpensPermissionPage = false,
};

inline constexpr PermissionTexts linuxPermissionTexts{
    .menuEntry = "Check Key Press Permission\u2026",
    .reenableMessage = "Allow key presses again",
    .reenableInformative =
        "Vessaro could send key presses in an earlier session, but this one does not let it. "
        "On Wayland, key presses go through /dev/uinput, and Vessaro may not write to it.\n\n"
        "1. Open the help page and add the udev rule it shows (load the uinput module first if "
        "/dev/uinput is missing).\n"
        "2. Wait here: Vessaro notices the change within a few seconds.\n"
        "3. Restart Vessaro when asked.",
    .reenableOpenButton = "Open Help Page",
    .restartMessage = "Key presses are allowed",
    .restartInformative = restartInformative,
    .restartNowButton = restartNowButton,
    .laterButton = laterButton,
    .goodMessage = goodMessage,
    .goodInformative =
        "Vessaro can send key presses, so phones can move slides. If the presentation program "
        "still won't respond, make sure its window has the keyboard focus: key presses go to the "
        "window in front. The help page that opens next says more.",
    .promptOpensPermissionPage = true,
};

#if defined(__APPLE__)
inline constexpr const PermissionTexts& permissionTexts = macPermissionTexts;
#else
inline constexpr const PermissionTexts& permissionTexts = linuxPermissionTexts;
#endif

}  // namespace vessaro
