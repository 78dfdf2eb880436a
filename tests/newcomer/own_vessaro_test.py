#!/usr/bin/python3
"""What run.sh's runner learns about the person's own Vessaro: a running copy, the keyed
show-control address, the pasted session commands and the pairing lines, on small fixtures."""

import fcntl
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))

import own_vessaro  # noqa: E402


def fake_install(folder, node_script):
    """bin/vessaro beside share/vessaro, whose node is the given shell script."""
    program = os.path.join(folder, "with space", "bin", "vessaro")
    node = os.path.join(folder, "with space", "share", "vessaro", "node", "bin", "node")
    for path, text in ((program, "#!/bin/sh\n"), (node, "#!/bin/sh\n" + node_script)):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as file:
            file.write(text)
        os.chmod(path, 0o755)
    return program


class OwnVessaroTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.home = self.folder.name
        self.env = {"HOME": self.home, "PATH": "/usr/bin:/bin"}
        self.data = own_vessaro.data_dir(self.env)
        os.makedirs(self.data)

    def tearDown(self):
        self.folder.cleanup()

    def test_running_copy_is_the_holder_of_the_mark(self):
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(self.env, XDG_RUNTIME_DIR=runtime)
        mark = os.path.join(runtime, f"vessaro-{os.getuid()}.pid")
        self.assertIsNone(own_vessaro.running_copy(env), "no mark")
        holder = subprocess.Popen(
            [sys.executable, "-c", textwrap.dedent(f"""
                import fcntl, os, sys
                fd = os.open({mark!r}, os.O_RDWR | os.O_CREAT, 0o600)
                fcntl.lockf(fd, fcntl.LOCK_EX)
                print("held", flush=True)
                sys.stdin.read()
            """)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(holder.stdout.readline(), "held\n")
            self.assertEqual(own_vessaro.running_copy(env), holder.pid)
            # A runtime folder others may enter is not the program's: it then looks in the cache.
            os.chmod(runtime, 0o755)
            self.assertIsNone(own_vessaro.running_copy(env))
            os.chmod(runtime, 0o700)
        finally:
            holder.stdin.close()
            holder.wait()
        self.assertIsNone(own_vessaro.running_copy(env), "a mark left by a copy that ended")
        os.remove(mark)
        os.mkfifo(mark)
        self.assertIsNone(own_vessaro.running_copy(env), "a FIFO is no mark, and never blocks")

    def test_keyed_address_only_from_a_regular_lock_of_that_port(self):
        lock = os.path.join(self.data, "launcher.lock")
        with open(lock, "w") as file:
            file.write('{"pid": 12, "port": 41000, "secret": "ab12"}')
        self.assertEqual(own_vessaro.show_control_with_key(self.env, 41000),
                         "http://127.0.0.1:41000/#key=ab12")
        self.assertIsNone(own_vessaro.show_control_with_key(self.env, 41001), "another port")
        elsewhere = os.path.join(self.home, "elsewhere.lock")
        os.rename(lock, elsewhere)
        os.symlink(elsewhere, lock)
        self.assertIsNone(own_vessaro.show_control_with_key(self.env, 41000), "a link")
        os.remove(lock)
        with open(lock, "w") as file:
            file.write("not json")
        self.assertIsNone(own_vessaro.show_control_with_key(self.env, 41000), "garbage")

    def test_session_commands_paste_as_printed(self):
        # The fake node prints its arguments and the data folder it was given.
        program = fake_install(self.home, 'echo "$HALVEXO_DATA_DIR|$2 $3"\n')
        for command, word in zip(own_vessaro.session_commands(program, self.env),
                                 ("live", "standby")):
            done = subprocess.run(["bash", "-c", "  " + command], capture_output=True, text=True)
            self.assertEqual((done.returncode, done.stdout), (0, f"{self.data}|session {word}\n"),
                             command)

    def test_pairing_is_shown_only_when_it_worked(self):
        cases = [
            ("prints", 'echo "http://10.0.0.2:4100/#key=k"; echo "QR"\n',
             "http://10.0.0.2:4100/#key=k\nQR"),
            ("no such command yet", 'echo "Usage: launch.mjs [stop]" >&2; exit 2\n', None),
            ("nothing serves", 'echo "Nothing serves." >&2; exit 1\n', None),
            ("prints nothing", "exit 0\n", None),
            ("hangs", "exec sleep 30\n", None),
        ]
        for name, script, wanted in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                program = fake_install(folder, f'[ "$2" = pairing ] || exit 9\n{script}')
                self.assertEqual(own_vessaro.pairing(program, self.env, limit=2), wanted)
        self.assertIsNone(own_vessaro.pairing(os.path.join(self.home, "none", "bin", "vessaro"),
                                              self.env), "no runtime at all")


if __name__ == "__main__":
    unittest.main()
