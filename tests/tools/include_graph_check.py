#!/usr/bin/env python3
"""Checks that every source folder includes only what its layer may see.

Usage: include_graph_check.py [SOURCE_ROOT]

SOURCE_ROOT is the src/ folder (by default the one of this repository). Every .h and .cpp file
under it is read; each include that its folder's rule does not allow is printed as
`file:line -> header`, and the check then ends with status 1. A folder that no rule names is an
error too, so that a new folder gets its rule. Ends 0 when every include is allowed.
"""

import os
import re
import sys

# What each folder's files may include. A file is governed by the longest folder below that
# holds it (relative to SOURCE_ROOT). Each entry is a header pattern, relative to SOURCE_ROOT:
# "*" stands for any part of one name ("platform/*.h" is the seam, not platform/posix/), "**"
# for any path. STD is the C++ standard library; SYSTEM is any other header in angle brackets
# (POSIX, Qt, X11).
#
# To let a part include one header of another folder (an interface the controller hands it),
# name that header exactly in the part's list, e.g. "shell/services_owner.h".
STD = "<std>"
SYSTEM = "<system>"
SEAM = ["platform/*.h", "base/*.h", "text/*.h", STD]

RULES = {
    # The parts: the seam, text and their own headers.
    "supervision": SEAM + ["supervision/*"],
    "quit": SEAM + ["quit/*"],
    "import": SEAM + ["import/*"],
    "permissions": SEAM + ["permissions/*"],
    # Text and the framework below everything: only themselves and the standard library.
    "text": ["text/*", STD],
    "base": ["base/*", STD],
    # The single instance's protocol: what the socket code and the program both speak.
    "instance": ["instance/*", "base/*.h", "text/*.h", STD],
    # The seam and the system below it: nothing from the parts or the controller.
    "platform": ["platform/*.h", "platform/posix/*.h", "instance/*.h", "base/*.h", "text/*.h", STD],
    "platform/posix": ["platform/*.h", "platform/posix/*", "instance/*.h", "base/*.h", "text/*.h",
                       STD, SYSTEM],
    "platform/qt": ["platform/*.h", "platform/posix/*.h", "platform/qt/*", "instance/*.h",
                    "base/*.h", "text/*.h", STD, SYSTEM],
    # The key sender, a program of its own: the system, the one rule and the texts it shares
    # with the permission watch, and the seam's descriptor owner and whole write.
    "keys": ["keys/*", "base/error.h", "platform/session_facts.h", "permissions/key_press_rule.h",
             "permissions/permission_texts.h",
             "platform/posix/session_probe.h", "platform/unique_fd.h",
             "platform/posix/write_all.h", "text/*.h", STD, SYSTEM],
    # The controller composes the parts through their public headers, never their private
    # files; the program's entry point picks the desktop.
    "shell": SEAM + [
        "shell/*",
        "instance/*.h",
        "supervision/show_services.h",
        "import/import_run.h",
        "quit/quit_gate.h",
        "quit/relaunch.h",
        "permissions/permission_watch.h",
        "permissions/permission_texts.h",
        "permissions/key_press_rule.h",
        "platform/qt/*.h",
    ],
}

STANDARD_HEADERS = set("""
algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
cwctype deque exception execution expected filesystem format forward_list fstream functional
future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
map memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
regex scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
stop_token streambuf string string_view syncstream system_error thread tuple type_traits
typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def pattern_regex(pattern):
    parts = re.split(r"(\*\*|\*)", pattern)
    body = "".join(".*" if p == "**" else "[^/]*" if p == "*" else re.escape(p) for p in parts)
    return re.compile(body + r"\Z")


COMPILED = {
    folder: [(entry, None if entry in (STD, SYSTEM) else pattern_regex(entry)) for entry in allowed]
    for folder, allowed in RULES.items()
}


def governing_folder(relative_file):
    folder = os.path.dirname(relative_file)
    while folder:
        if folder in RULES:
            return folder
        folder = os.path.dirname(folder)
    return None


def resolve(root, relative_file, bracket, name):
    """The include as the rules see it: STD, SYSTEM or a path relative to the root."""
    if bracket == "<":
        return STD if name in STANDARD_HEADERS else SYSTEM
    beside = os.path.normpath(os.path.join(os.path.dirname(relative_file), name))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(name)


def allowed(folder, header):
    for entry, regex in COMPILED[folder]:
        if regex is None:
            if entry == header:
                return True
        elif header not in (STD, SYSTEM) and regex.match(header):
            return True
    return False


def source_files(root):
    for directory, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(directory, name), root)


def problems(root):
    """Each forbidden include as `file:line -> header`, and each file no rule governs."""
    found = []
    for relative_file in source_files(root):
        folder = governing_folder(relative_file)
        shown = os.path.join(root, relative_file)
        if folder is None:
            found.append(f"{shown}: no rule for its folder (add one to RULES in {__file__})")
            continue
        with open(os.path.join(root, relative_file), encoding="utf-8") as text:
            for number, line in enumerate(text, start=1):
                match = INCLUDE.match(line)
                if match is None:
                    continue
                bracket, name = match.groups()
                if not allowed(folder, resolve(root, relative_file, bracket, name)):
                    written = f"<{name}>" if bracket == "<" else name
                    found.append(f"{shown}:{number} -> {written}")
    return found


def main(arguments):
    if len(arguments) > 1 or (arguments and arguments[0] in ("-h", "--help")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    root = arguments[0] if arguments else os.path.join(here, "..", "..", "src")
    root = os.path.normpath(root)
    if not os.path.isdir(root):
        print(f"no source folder at {root}", file=sys.stderr)
        return 2
    found = problems(root)
    for problem in found:
        print(problem)
    if found:
        print(f"{len(found)} include(s) that the layering does not allow", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
