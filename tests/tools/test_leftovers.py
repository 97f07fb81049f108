# SPDX-License-Identifier: MIT
"""tools/leftovers.py, the suite's check that its tests leave nothing behind: it catches what
the suite's own processes left, and never what another program makes in /tmp meanwhile. It
runs on a stand-in for /tmp, so that nothing it makes there is taken for anyone's."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "leftovers.py")

# (what appears after the suite started, made by whom, reported)
CASES = [
    ("scratch/core", "a test, in the suite's temporary folder", True),
    ("scratch/run/wine/drive_c", "a test, deep in the suite's temporary folder", True),
    ("scratch/pulse-0123456789ab/", "a PulseAudio client of the suite's, without a runtime "
     "folder", True),
    ("tmp/pulse-0123456789ab/", "another program's PulseAudio client, without a runtime folder",
     False),
    ("tmp/wine-Ab12Cd/", "a wineserver of the suite's, its folder not removed", True),
    ("tmp/.X61001-lock", "an X server of the suite's, killed", True),
    ("tmp/.X11-unix/X61001", "an X server of the suite's, killed", True),
    ("tmp/.X11-unix/X61005", "an X server of the suite's, killed, only its socket left",
     True),
    ("tmp/.X61002-lock", "another program's X server", False),
    ("tmp/.X11-unix/X61002", "another program's X server", False),
    ("tmp/.X61004-lock", "another program's X server, running on a number the suite had", False),
    ("tmp/.X11-unix/X61004", "another program's X server, running on a number the suite had",
     False),
    ("tmp/wine-Zz99Yy/", "another program's wineserver", False),
    ("tmp/cc1plus-ABCDEF.s", "a compiler beside the suite", False),
    ("tmp/dbus-abcdef", "a desktop's D-Bus", False),
]


class LeftoversTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="leftovers-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.tmp = os.path.join(self.root, "tmp")
        self.scratch = os.path.join(self.root, "scratch")
        for folder in (self.tmp, self.scratch, os.path.join(self.tmp, ".X11-unix")):
            os.mkdir(folder)
        # There before the suite, of servers the suite never ran: never counted.
        for name in ("pulse-old000000000", ".X61003-lock", "wine-Old111"):
            open(os.path.join(self.tmp, name), "w").close()
        self.env = dict(os.environ, BRELLICOURT_LEFTOVERS_TMP=self.tmp)
        self.displays = os.path.join(self.root, "displays")
        with open(self.displays, "w") as f:
            f.write(":61001\n:61004\n:61005\n")
        self.wine = os.path.join(self.root, "wine-folders")
        with open(self.wine, "w") as f:
            f.write("wine-Ab12Cd\n")

    def make_all(self, reported):
        """The cases' names whose `reported` is one of those given; the running stranger's
        X server started, its lock naming it, listening on its socket."""
        made = {name: self.make(name) for name, _, expected in CASES if expected in reported}
        if "tmp/.X61004-lock" in made:
            # An X server's lock holds its process number, right-aligned in 10 characters.
            server = subprocess.Popen(["sleep", "60"])
            self.addCleanup(server.wait)
            self.addCleanup(server.kill)
            with open(made["tmp/.X61004-lock"], "w") as f:
                f.write("%10d\n" % server.pid)
            # And it listens on its socket.
            os.remove(made["tmp/.X11-unix/X61004"])
            listening = socket.socket(socket.AF_UNIX)
            self.addCleanup(listening.close)
            listening.bind(made["tmp/.X11-unix/X61004"])
            listening.listen()
        return made

    def make(self, name):
        full = os.path.join(self.root, name)
        if name.endswith("/"):
            os.makedirs(full)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            open(full, "w").close()
        return full.rstrip("/")

    def check(self):
        return subprocess.run([sys.executable, TOOL, self.scratch, self.displays, self.wine],
                              env=self.env, capture_output=True, text=True)

    def test_reports_the_suites_own_leftovers_and_no_strangers_files(self):
        made = self.make_all((True, False))
        run = self.check()
        reported = run.stdout.splitlines()
        for name, whom, expected in CASES:
            with self.subTest(name=name, made_by=whom):
                self.assertEqual(made[name] in reported, expected, run.stdout)
        self.assertEqual(run.returncode, 1)

    def test_passes_when_only_strangers_made_files(self):
        self.make_all((False,))
        run = self.check()
        self.assertEqual((run.returncode, run.stdout), (0, ""))


if __name__ == "__main__":
    unittest.main()
