# SPDX-License-Identifier: MIT
"""tools/with-xvfb.sh, the X server of each case's own: only the command's clients, which
have its cookie, get in, and another program's guessing its number does not; the suite's lists
name the display with its case, and the case's temporary folder goes when the case left
nothing in it."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOL = os.path.join(SOURCE, "tools", "with-xvfb.sh")

# What the command tries, run as the case's command: xdpyinfo with the cookie, without it
# (another program's client on the same number), and with the display's cookie file of
# another server's (none here, an empty one).
PROBE = """
echo "display=$DISPLAY"
echo "tmp=$TMPDIR"
xdpyinfo >/dev/null 2>&1 && echo "with the cookie: in" || echo "with the cookie: refused"
XAUTHORITY=/nonexistent xdpyinfo >/dev/null 2>&1 && echo "without: in" || echo "without: refused"
: >"$TMPDIR/empty-authority"
XAUTHORITY=$TMPDIR/empty-authority xdpyinfo >/dev/null 2>&1 && echo "another's: in" ||
    echo "another's: refused"
rm "$TMPDIR/empty-authority"
echo "case named $(cat "$TMPDIR/.case")"
[ -z "${LEAVE:-}" ] || : >"$TMPDIR/left"
"""


class WithXvfbTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="with-xvfb-")
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.displays = os.path.join(self.root, "displays")

    def run_case(self, **extra):
        env = dict(os.environ, TMPDIR=self.root, BRELLICOURT_CASE="tools.x.a_case",
                   BRELLICOURT_X_DISPLAYS=self.displays, **extra)
        env.pop("XAUTHORITY", None)
        run = subprocess.run([TOOL, "sh", "-c", PROBE], env=env, capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        # {name: value} of its "name=value" and "name: value" lines, and its other lines.
        said = {}
        for line in run.stdout.splitlines():
            name, _, value = line.partition("=" if "=" in line else ": ")
            said[name] = value
        return said

    def test_only_the_commands_own_clients_get_in(self):
        said = self.run_case()
        self.assertEqual((said["with the cookie"], said["without"], said["another's"]),
                         ("in", "refused", "refused"))

    def test_the_display_is_listed_with_its_case_and_the_cases_folder_goes_if_empty(self):
        said = self.run_case()
        with open(self.displays) as f:
            self.assertEqual(f.read(), "%s tools.x.a_case\n" % said["display"])
        self.assertEqual(os.path.dirname(said["tmp"]), self.root)
        self.assertEqual(os.listdir(self.root), ["displays"])

    def test_what_a_case_leaves_stays_in_its_folder_which_names_the_case_till_the_end(self):
        said = self.run_case(LEAVE="yes")
        self.assertEqual(os.listdir(said["tmp"]), ["left"])
        self.assertIn("case named tools.x.a_case", said)


if __name__ == "__main__":
    unittest.main()
