"""The installed game as a Linux desktop finds it: installed into a temporary root, started
by its launcher from an unrelated directory, described by a valid desktop entry, metainfo and
manual page, and packaged as a .deb holding those files and nothing else."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from player import Game, gamerun  # noqa: E402

BUILD = None

APP = "org.brellicourt.Brellicourt"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
INSTALLED = {
    "usr/bin/brellicourt",
    "usr/libexec/brellicourt/brellicourt",
    "usr/share/brellicourt/paddle.bmp",
    "usr/share/brellicourt/ball20.bmp",
    "usr/share/brellicourt/beep.wav",
    "usr/share/brellicourt/off.wav",
    "usr/share/applications/%s.desktop" % APP,
    "usr/share/metainfo/%s.metainfo.xml" % APP,
    "usr/share/man/man6/brellicourt.6",
} | {"usr/share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP) for n in ICON_SIZES}


def files_under(root):
    found = set()
    for top, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), root))
    return found


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="brellicourt-install-")
        cls.dest = os.path.join(cls.root, "dest")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=cls.dest), stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def installed(self, path):
        return os.path.join(self.dest, path)

    def test_installs_the_game_its_data_and_its_desktop_files(self):
        self.assertEqual(files_under(self.dest), INSTALLED)

    def play_briefly(self, launcher):
        # Started from an empty directory of its own: only the launcher can find the data.
        game = Game(launcher, self.root, files=())
        self.addCleanup(game.close)
        game.wait_window()
        run = game.quit_with_esc()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Error loading", run.stdout)

    def test_launcher_starts_the_game_in_its_data_from_anywhere(self):
        self.play_briefly(self.installed("usr/bin/brellicourt"))

    def test_launcher_works_through_a_symlink_elsewhere(self):
        link_dir = tempfile.mkdtemp(dir=self.root)
        link = os.path.join(link_dir, "brellicourt")
        os.symlink(self.installed("usr/bin/brellicourt"), link)
        self.play_briefly(link)

    def test_desktop_entry_metainfo_and_manual_page_are_valid(self):
        subprocess.run(["desktop-file-validate",
                        self.installed("usr/share/applications/%s.desktop" % APP)], check=True)
        subprocess.run(["appstreamcli", "validate", "--no-net",
                        self.installed("usr/share/metainfo/%s.metainfo.xml" % APP)],
                       check=True, stdout=subprocess.DEVNULL)
        page = subprocess.run(["groff", "-man", "-ww", "-z",
                               self.installed("usr/share/man/man6/brellicourt.6")],
                              capture_output=True, text=True)
        self.assertEqual((page.returncode, page.stderr), (0, ""))

    def test_debian_package_holds_the_installed_files_and_depends_on_the_allegro_runtime(self):
        out = os.path.join(self.root, "package")
        subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config",
                        os.path.join(BUILD, "CPackConfig.cmake")], check=True,
                       stdout=subprocess.DEVNULL)
        deb = [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".deb")][0]
        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                                 check=True).stdout
        files = {line.split()[-1].lstrip("./") for line in listing.splitlines()
                 if not line.startswith("d")}
        self.assertEqual(files, INSTALLED)
        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn("liballegro4.4 (", depends)
        self.assertNotIn("-dev", depends)
        version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True,
                                 text=True, check=True).stdout.strip()
        self.assertTrue(os.path.basename(deb).startswith("brellicourt_%s_" % version))


if __name__ == "__main__":
    gamerun.main(globals(), names=("BUILD",))
