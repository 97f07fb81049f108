# SPDX-License-Identifier: MIT
"""The Windows release is the same file byte for byte wherever it is built: tools/windows.sh
run again in a copy of the tree at another path (with a space in it) under umask 077 gives
the zip, the installer and the executable the suite's own run made. Allegro's static
library is the suite's run's, copied with the source tarball it was built from, so that only
the game is built again. Usage: test_reproducible.py (BRELLICOURT_BUILD: the build tree)"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import winerun  # noqa: E402

# The build's own folders at the tree's top, which the copy leaves out.
LEFT_OUT = (".git", "build", "build-*", "obj-*")


def first_difference(a, b):
    """The offset of the first byte where two files differ, or None."""
    with open(a, "rb") as f, open(b, "rb") as g:
        x, y = f.read(), g.read()
    if x == y:
        return None
    return next((i for i, (p, q) in enumerate(zip(x, y)) if p != q), min(len(x), len(y)))


class WindowsReproducibleTest(unittest.TestCase):
    def test_a_copy_elsewhere_under_umask_077_builds_the_same_zip_installer_and_exe(self):
        ours = winerun.WINDOWS_BUILD
        scratch = self.enterContext(tempfile.TemporaryDirectory(prefix="brellicourt-again-"))
        tree = os.path.join(scratch, "another place", "brellicourt")
        shutil.copytree(winerun.SOURCE, tree, symlinks=True,
                        ignore=lambda folder, names: shutil.ignore_patterns(*LEFT_OUT)(
                            folder, names) if folder == winerun.SOURCE else [])
        theirs = os.path.join(tree, "build", "windows")
        for kept in ("apt", "allegro"):
            shutil.copytree(os.path.join(ours, kept), os.path.join(theirs, kept), symlinks=True)
        run = subprocess.run([os.path.join(tree, "tools", "windows.sh")], capture_output=True,
                             text=True, timeout=1200, preexec_fn=lambda: os.umask(0o077),
                             env=dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="2"))
        self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-3000:])
        self.assertNotIn("Building Allegro", run.stdout)
        name = "brellicourt-%s" % winerun.version()
        for artefact in (name + "-win64.zip", name + "-setup.exe",
                         os.path.join("stage", name, "brellicourt.exe")):
            with self.subTest(artefact=artefact):
                self.assertIsNone(first_difference(os.path.join(ours, artefact),
                                                   os.path.join(theirs, artefact)))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
