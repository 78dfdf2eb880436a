#!/usr/bin/env python3
"""The include-graph check on small made-up source trees: what it lets pass and what it names.

Usage: include_graph_check_test.py (unittest's own options work too)
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_graph_check.py")

# (file, what it includes, allowed). Every header named exists in the tree the case is run on.
CASES = [
    ("supervision/service_start.cpp", '"supervision/service_run.h"', True),
    ("supervision/service_start.cpp", '"platform/task.h"', True),
    ("supervision/service_start.cpp", '"text/utf8.h"', True),
    ("supervision/service_start.cpp", "<vector>", True),
    ("supervision/service_start.cpp", '"service_run.h"', True),  # beside it
    ("supervision/service_start.cpp", '"shell/app_delegate.h"', False),
    ("supervision/service_start.cpp", '"import/import_job.h"', False),
    ("supervision/service_start.cpp", '"platform/posix/spawn.h"', False),
    ("supervision/service_start.cpp", '"platform/qt/status_item.h"', False),
    ("supervision/service_start.cpp", "<unistd.h>", False),
    ("quit/quit_gate.cpp", '"supervision/service_run.h"', False),
    ("import/import_job.h", '"permissions/permission_texts.h"', False),
    ("permissions/permission_check.cpp", '"permissions/permission_texts.h"', True),
    ("text/utf8.cpp", '"text/utf8.h"', True),
    ("text/utf8.cpp", "<string_view>", True),
    ("text/utf8.cpp", '"platform/task.h"', False),
    ("text/utf8.cpp", "<QString>", False),
    ("platform/task.h", '"base/error.h"', True),
    ("platform/task.h", '"supervision/service_run.h"', False),
    ("platform/task.h", '"shell/app_delegate.h"', False),
    ("platform/posix/spawn.cpp", "<unistd.h>", True),
    ("platform/posix/spawn.cpp", '"platform/posix/spawn.h"', True),
    ("platform/posix/spawn.cpp", '"import/import_job.h"', False),
    ("platform/posix/spawn.cpp", '"platform/qt/status_item.h"', False),
    ("platform/qt/status_item.cpp", "<QMenu>", True),
    ("platform/qt/status_item.cpp", '"platform/posix/spawn.h"', True),
    ("platform/qt/status_item.cpp", '"shell/app_delegate.h"', False),
    ("platform/qt/status_item.cpp", '"quit/quit_gate.h"', False),
    ("shell/app_delegate.cpp", '"import/import_job.h"', False),  # a part's private file
    ("shell/app_delegate.h", '"import/import_run.h"', True),
    ("shell/main.cpp", '"platform/qt/status_item.h"', True),
]

HEADERS = [
    "import/import_job.h",
    "permissions/permission_texts.h",
    "base/error.h",
    "platform/posix/spawn.h",
    "platform/qt/status_item.h",
    "platform/task.h",
    "quit/quit_gate.h",
    "shell/app_delegate.h",
    "supervision/service_run.h",
    "text/utf8.h",
]


def write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def run_check(root):
    result = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True,
                            timeout=60, check=False)
    return result.returncode, result.stdout.splitlines()


class IncludeGraphCheck(unittest.TestCase):
    def tree(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for header in HEADERS:
            write(folder.name, header, "#pragma once\n")
        return folder.name

    def test_each_include_is_allowed_or_named_with_its_file_and_line(self):
        for file, include, allowed in CASES:
            with self.subTest(file=file, include=include):
                root = self.tree()
                write(root, file, f"// {file}\n#include <string>\n#include {include}\n")
                status, lines = run_check(root)
                if allowed:
                    self.assertEqual((status, lines), (0, []))
                else:
                    self.assertEqual(status, 1)
                    shown = include.strip('"')  # a quoted name is shown bare, <...> as is
                    self.assertEqual(lines, [f"{os.path.join(root, file)}:3 -> {shown}"])

    def test_every_forbidden_include_of_a_tree_is_listed(self):
        root = self.tree()
        write(root, "quit/quit_gate.cpp",
              '#include "quit/quit_gate.h"\n#include "shell/app_delegate.h"\n'
              '  #  include "supervision/service_run.h"  // spaced\n')
        write(root, "text/utf8.cpp", '#include "text/utf8.h"\n#include <unistd.h>\n')
        status, lines = run_check(root)
        self.assertEqual(status, 1)
        self.assertEqual(lines, [
            f"{root}/quit/quit_gate.cpp:2 -> shell/app_delegate.h",
            f"{root}/quit/quit_gate.cpp:3 -> supervision/service_run.h",
            f"{root}/text/utf8.cpp:2 -> <unistd.h>",
        ])

    def test_a_folder_without_a_rule_is_an_error(self):
        root = self.tree()
        write(root, "newpart/thing.cpp", "#include <string>\n")
        status, lines = run_check(root)
        self.assertEqual(status, 1)
        self.assertEqual(len(lines), 1)
        self.assertIn("newpart/thing.cpp: no rule for its folder", lines[0])

    def test_a_missing_source_folder_is_an_error_not_a_pass(self):
        root = self.tree()
        status, _ = run_check(os.path.join(root, "nothing-here"))
        self.assertEqual(status, 2)


if __name__ == "__main__":
    unittest.main()
