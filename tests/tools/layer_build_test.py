#!/usr/bin/env python3
"""The layers of the build on a tiny made-up tree: a layer that includes a header of a folder it
does not see fails to compile, one that includes what it sees builds.

Usage: layer_build_test.py <path to src/layers.cmake> (unittest's own options after it)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

LAYERS = None

# A framework below two parts that see it and not each other: as the real tree's parts do.
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(layer_probe CXX)
include(layers.cmake)
vessaro_layer(probe_base SEES base)
vessaro_layer(probe_quit SEES quit base LINKS probe_base)
vessaro_layer(probe_import SEES import base LINKS probe_base)
target_sources(probe_base PRIVATE base/base.cpp)
target_sources(probe_quit PRIVATE quit/quit.cpp)
target_sources(probe_import PRIVATE import/import.cpp)
"""

# (the file that includes, what it includes, builds)
CASES = [
    ("quit/quit.cpp", "base/base.h", True),
    ("quit/quit.cpp", "quit/quit.h", True),
    ("quit/quit.cpp", "import/import.h", False),  # across, to another part
    ("base/base.cpp", "quit/quit.h", False),  # back up, from the framework
]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def build(tree, including, included):
    write(os.path.join(tree, "CMakeLists.txt"), PROJECT)
    shutil.copy(LAYERS, os.path.join(tree, "layers.cmake"))
    for folder in ("base", "quit", "import"):
        write(os.path.join(tree, folder, folder + ".h"), "#pragma once\ninline int %s() { return 1; }\n" % folder)
        write(os.path.join(tree, folder, folder + ".cpp"), '#include "%s/%s.h"\n' % (folder, folder))
    with open(os.path.join(tree, including), "a", encoding="utf-8") as f:
        f.write('#include "%s"\n' % included)
    out = os.path.join(tree, "build")
    configure = ["cmake", "-S", tree, "-B", out]
    if shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    done = subprocess.run(configure, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("the probe did not configure:\n" + done.stdout + done.stderr)
    return subprocess.run(["cmake", "--build", out], capture_output=True, text=True)


class LayerBuild(unittest.TestCase):
    def test_an_include_builds_only_where_the_layer_sees_its_folder(self):
        for including, included, builds in CASES:
            with self.subTest(including=including, included=included):
                with tempfile.TemporaryDirectory() as tree:
                    done = build(tree, including, included)
                    output = done.stdout + done.stderr
                    if builds:
                        self.assertEqual(done.returncode, 0, output)
                    else:
                        self.assertNotEqual(done.returncode, 0, output)
                        # Refused by the view, not by some other fault of the probe.
                        self.assertIn(included, output)
                        self.assertIn("No such file", output)


if __name__ == "__main__":
    LAYERS = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
