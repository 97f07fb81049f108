# SPDX-License-Identifier: MIT
"""tools/summary.py, the suite's closing summary: every case skipped is said with its reason,
once, beside those left out; a case CTest killed at its timeout is named as such, and what it
left is its own, not the suite's leftovers; a failed case's give-up is said. It reads a small
run of the suite's made here: CTest's logs, the suite's lists and its temporary folder, with a
stand-in for /tmp."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "summary.py")

# (case, CTest's status, its output): what one run of the suite did.
RUN = [
    ("e2e.game.esc_ends_it", "Passed", "test_esc ... ok\n"),
    ("e2e.soundserver.pipewire_case", "Skipped",
     "Xvfb is on display :61007\ntest_pipewire_case (__main__.T.test_pipewire_case) ... "
     "skipped 'pipewire is not installed (tools/deps.sh --test installs it)'\n"),
    ("e2e.game.quoted", "Skipped", "test_quoted (__main__.T.test_quoted) ... skipped "
     "\"the server's socket is not there\"\n"),
    ("wayland.sway.opens", "Skipped", "skipped: a private /tmp (unshare -m) needs root\n"),
    ("e2e.game.silent", "Skipped", "Xvfb is on display :61008\nsomething odd\n"),
    ("e2e.game.slow", "Skipped", "test_slow (__main__.T.test_slow) ... skipped 'it measures "
     "a pace, under qemu-user'\n"),
    ("e2e.keyboards.layouts", "Passed", "test_layouts (__main__.T.test_layouts) ... \n"
     "  test_layouts [layout=fr] ... skipped 'no French keymap here'\nok\n"),
    ("windows.wine.hangs", "Timeout", "Xvfb is on display :61001\nwaiting for Wine\n"),
    ("e2e.game.gives_up", "Failed",
     "Traceback (most recent call last):\n  File \"x.py\", line 1\n"
     "AssertionError: gave up waiting for the serve after 15 s; last seen: the ball at "
     "(400, 300)\n"),
]
LEFT_OUT = "test_game.T.test_slow\tit measures a pace, under qemu-user\n"


def ctest_log(folder):
    lines = ["[HANDLER_OUTPUT] ", "Test project %s" % folder, ""]
    lines += ["%d/%d Test #%d: %s ...   %s" % (i + 1, len(RUN), i + 1, case, status)
              for i, (case, status, _) in enumerate(RUN)]
    lines += ["", "The following tests did not run:"]
    lines += ["\t%3d - %s (%s)" % (i + 1, case, status) for i, (case, status, _) in
              enumerate(RUN) if status == "Skipped"]
    lines += ["", "The following tests FAILED:"]
    lines += ["\t%3d - %s (%s)" % (i + 1, case, status) for i, (case, status, _) in
              enumerate(RUN) if status in ("Failed", "Timeout")]
    lines += ["[ERROR_MESSAGE] ", "Errors while running CTest", ""]
    return "\n".join(lines)


def last_test_log():
    blocks = ["Start testing: Dec 18 07:24 UTC", "-" * 58]
    for i, (case, status, output) in enumerate(RUN):
        blocks += ["%d/%d Testing: %s" % (i + 1, len(RUN), case),
                   "%d/%d Test: %s" % (i + 1, len(RUN), case),
                   'Command: "/usr/bin/python3" "x.py"', "Directory: /x", "Output:", "-" * 58,
                   output + "<end of output>", "Test time =   1.00 sec", "-" * 58,
                   "Test %s." % ("Failed" if status in ("Failed", "Timeout") else "Passed"),
                   "-" * 58, ""]
    return "\n".join(blocks)


class SummaryTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="summary-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.suite = os.path.join(self.root, "suite")
        self.tmp = os.path.join(self.root, "tmp")
        build = os.path.join(self.root, "build")
        for folder in (os.path.join(self.suite, "tmp"), os.path.join(self.tmp, ".X11-unix"),
                       os.path.join(build, "Testing", "Temporary")):
            os.makedirs(folder)
        self.write(os.path.join(self.suite, "ctest.log"), ctest_log(build))
        self.write(os.path.join(build, "Testing", "Temporary", "LastTest.log"),
                   last_test_log())
        self.write(os.path.join(self.suite, "left-out"), LEFT_OUT)
        # The killed case's X server and Wine server left their names in /tmp, and its own
        # folder in the suite's temporary one a file.
        self.write(os.path.join(self.suite, "displays"),
                   ":61001 windows.wine.hangs\n:61007 e2e.soundserver.pipewire_case\n")
        self.write(os.path.join(self.suite, "wine-folders"), "wine-Ab12Cd windows.wine.hangs\n")
        for name in (".X61001-lock", ".X11-unix/X61001", "wine-Ab12Cd/socket"):
            self.write(os.path.join(self.tmp, name), "")
        self.killed = os.path.join(self.suite, "tmp", "case.Ab12Cd")
        self.write(os.path.join(self.killed, ".case"), "windows.wine.hangs\n")
        self.write(os.path.join(self.killed, "brellicourt-run-x", "stderr"), "")

    def write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def summary(self):
        return subprocess.run([sys.executable, TOOL, self.suite], capture_output=True,
                              text=True, env=dict(os.environ,
                                                  BRELLICOURT_LEFTOVERS_TMP=self.tmp))

    def test_every_skipped_case_is_said_once_with_its_reason(self):
        said = self.summary().stdout
        for line in ("e2e.soundserver.pipewire_case: pipewire is not installed (tools/deps.sh "
                     "--test installs it)",
                     "e2e.game.quoted: the server's socket is not there",
                     "wayland.sway.opens: a private /tmp (unshare -m) needs root",
                     "e2e.game.silent: no reason in its output (LastTest.log): Xvfb is on "
                     "display :61008 / something odd",
                     "e2e.keyboards.layouts, in part: no French keymap here",
                     "test_game.T.test_slow: it measures a pace, under qemu-user"):
            with self.subTest(line=line):
                self.assertEqual(said.count("    " + line + "\n"), 1, said)
        # Left out, so said among those, not again among the skipped.
        self.assertNotIn("e2e.game.slow", said)
        self.assertIn("Skipped, 4 cases (and 1 in part):", said)

    def test_a_case_killed_at_its_timeout_is_named_and_its_files_are_its_own(self):
        run = self.summary()
        killed = run.stdout[run.stdout.index("Killed by CTest"):]
        self.assertIn("windows.wine.hangs, last printed:", killed)
        self.assertIn("waiting for Wine", killed)
        for name in (os.path.join(self.tmp, ".X61001-lock"),
                     os.path.join(self.tmp, ".X11-unix/X61001"),
                     os.path.join(self.tmp, "wine-Ab12Cd"),
                     os.path.join(self.killed, "brellicourt-run-x")):
            with self.subTest(name=name):
                self.assertIn("        " + name + "\n", killed)
        self.assertEqual((run.returncode, run.stderr), (0, ""))

    def test_what_another_case_left_is_still_the_suites(self):
        # A case that ended by itself has taken its .case away.
        core = os.path.join(self.suite, "tmp", "case.Zz99Yy", "core")
        self.write(core, "")
        run = self.summary()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.splitlines(), ["The tests left these behind:",
                                                   os.path.dirname(core), core])

    def test_a_failed_case_is_said_with_its_give_up(self):
        said = self.summary().stdout
        self.assertIn("    e2e.game.gives_up: AssertionError: gave up waiting for the serve "
                      "after 15 s; last seen: the ball at (400, 300)\n", said)


if __name__ == "__main__":
    unittest.main()
