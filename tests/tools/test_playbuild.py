# SPDX-License-Identifier: MIT
"""The settings of a tools/play.sh build: the allegro.cfg beside the build tree's game follows
the shipped dist/allegro.cfg at every configure until the player edits it, and is kept as the
player left it from then on, with a note at each configure. Each case configures a build tree
of its own (without tests, so that nothing is built)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import gamerun  # noqa: E402

SHIPPED = os.path.join(gamerun.SOURCE, "dist", "allegro.cfg")


class PlayBuildTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="brellicourt-playbuild-")
        self.addCleanup(shutil.rmtree, self.tree, True)
        self.config = os.path.join(self.tree, "allegro.cfg")

    def configure(self):
        run = subprocess.run(["cmake", "-S", gamerun.SOURCE, "-B", self.tree,
                              "-DBUILD_TESTING=OFF"], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run.stderr

    def read(self, path):
        with open(path) as f:
            return f.read()

    def test_an_edit_of_the_build_trees_allegro_cfg_survives_the_next_configure(self):
        self.assertNotIn("changes of your own", self.configure())
        self.assertEqual(self.read(self.config), self.read(SHIPPED))
        edited = self.read(SHIPPED).replace("# right_up = UP\n# right_down = DOWN\n",
                                            "right_up = UP\nright_down = DOWN\n")
        self.assertNotEqual(edited, self.read(SHIPPED))
        with open(self.config, "w") as f:
            f.write(edited)
        for _ in range(2):
            said = self.configure()
            self.assertEqual(self.read(self.config), edited)
            self.assertIn(self.config + " has changes of your own and is kept", said)

    def test_an_untouched_one_follows_the_shipped_file_and_a_removed_one_comes_back(self):
        self.configure()
        # As the last configure wrote it from an older shipped file.
        record = os.path.join(self.tree, "generated", "allegro.cfg.written")
        for path in (self.config, record):
            with open(path, "w") as f:
                f.write("[sound]\n")
        self.assertNotIn("changes of your own", self.configure())
        self.assertEqual(self.read(self.config), self.read(SHIPPED))
        os.remove(self.config)
        self.configure()
        self.assertEqual(self.read(self.config), self.read(SHIPPED))


if __name__ == "__main__":
    gamerun.main(globals(), names=(), display=False)
