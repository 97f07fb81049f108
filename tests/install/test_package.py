# SPDX-License-Identifier: MIT
"""The built Debian package as Debian takes it: Debian's games layout with the desktop files
where desktops look, every directory and file readable by all, the licence and the changelog
installed, the Allegro runtime and the sound servers' client libraries (not their development
files) as dependencies, and lintian with nothing to say. Needs a built package, so it runs by its own command (tools/check-package.sh),
not in the build's test suite. Usage: test_package.py PACKAGE_DIR"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGES = None

APP = "org.brellicourt.Brellicourt"
ICON_SIZES = (16, 32, 48, 64, 128, 256)
EXECUTABLES = {"usr/games/brellicourt", "usr/libexec/brellicourt/brellicourt"}
# The sound setting: a conffile, and a symlink to it where Allegro looks, beside the binary.
CONFFILE = "etc/brellicourt/allegro.cfg"
LINKS = {"usr/libexec/brellicourt/allegro.cfg": "/" + CONFFILE}
FILES = EXECUTABLES | {CONFFILE} | {
    "usr/share/applications/%s.desktop" % APP,
    "usr/share/metainfo/%s.metainfo.xml" % APP,
    "usr/share/man/man6/brellicourt.6.gz",
    "usr/share/doc/brellicourt/copyright",
    "usr/share/doc/brellicourt/changelog.gz",
} | {"usr/share/games/brellicourt/" + name
     for name in ("paddle.bmp", "ball20.bmp", "beep.wav", "off.wav")} | {
    "usr/share/icons/hicolor/%dx%d/apps/%s.png" % (n, n, APP) for n in ICON_SIZES}
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def package(prefix, suffix=".deb"):
    names = [f for f in os.listdir(PACKAGES) if f.startswith(prefix) and f.endswith(suffix)]
    if len(names) != 1:
        raise AssertionError("no single %s* in %s: %s" % (prefix, PACKAGES, names))
    return os.path.join(PACKAGES, names[0])


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def runtime_package(library):
    """The package of a shared library on this release, by the library's file name: Allegro's
    is liballegro4.4 on Debian 12 and liballegro4.4t64 from Debian 13 on, say."""
    out = subprocess.run(["dpkg-query", "-S", library + "*"], capture_output=True,
                         text=True, check=True).stdout
    names = {line.split(":")[0] for line in out.splitlines() if "/lib/" in line}
    if len(names) != 1:
        raise AssertionError("no single package holds %s: %s" % (library, out))
    return names.pop()


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.deb = package("brellicourt_")

    def listing(self):
        """(mode, owner, path) of each entry of the package's data."""
        out = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True,
                             check=True).stdout
        entries = []
        for line in out.splitlines():
            parts = line.split(" -> ")[0].split()
            entries.append((parts[0], parts[1], parts[-1].lstrip("./").rstrip("/")))
        return entries

    def test_holds_the_game_in_debians_games_layout_readable_by_every_user(self):
        entries = self.listing()
        files = {path for mode, _, path in entries if mode.startswith("-")}
        self.assertEqual(files, FILES)
        links = {path for mode, _, path in entries if mode.startswith("l")}
        self.assertEqual(links, set(LINKS))
        for mode, owner, path in entries:
            with self.subTest(path=path):
                self.assertEqual(owner, "root/root")
                if mode.startswith("d"):
                    self.assertEqual(mode, "drwxr-xr-x")
                elif path in LINKS:
                    self.assertEqual(mode, "lrwxrwxrwx")
                elif path in EXECUTABLES:
                    self.assertEqual(mode, "-rwxr-xr-x")
                else:
                    self.assertEqual(mode, "-rw-r--r--")

    def test_the_sound_setting_is_a_conffile_that_allegro_finds_beside_the_game(self):
        conffiles = subprocess.run(["dpkg-deb", "-I", self.deb, "conffiles"],
                                   capture_output=True, text=True, check=True).stdout
        self.assertEqual(conffiles.split(), ["/" + CONFFILE])
        out = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True,
                             check=True).stdout
        targets = {line.split()[-3].lstrip("./"): line.split()[-1]
                   for line in out.splitlines() if " -> " in line}
        self.assertEqual(targets, LINKS)

    def test_carries_the_licence_and_depends_on_the_allegro_runtime(self):
        scratch = self.enterContext(tempfile.TemporaryDirectory(prefix="brellicourt-package-"))
        subprocess.run(["dpkg-deb", "-x", self.deb, scratch], check=True)
        with open(os.path.join(scratch, "usr/share/doc/brellicourt/copyright")) as f:
            copyright_file = f.read()
        with open(os.path.join(SOURCE, "debian", "copyright")) as f:
            self.assertEqual(copyright_file, f.read())
        self.assertIn("License: Expat", copyright_file)
        self.assertIn("The Brellicourt developers", copyright_file)
        depends = {entry.split()[0] for entry in field(self.deb, "Depends").split(", ")}
        # Allegro's runtime, and the sound servers' client libraries the game's driver links.
        for library in ("liballeg.so.4.4", "libpipewire-0.3.so.0", "libpulse.so.0"):
            self.assertIn(runtime_package(library), depends)
        self.assertEqual([name for name in depends if name.endswith("-dev")], [])
        self.assertEqual(field(self.deb, "Section"), "games")
        version = field(self.deb, "Version")
        self.assertTrue(os.path.basename(self.deb).startswith("brellicourt_%s_" % version))
        package("brellicourt-dbgsym_")

    def test_lintian_has_nothing_to_say(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        # The build's .changes, or else a release's source package and -dbgsym package
        # (tools/release.sh --check), which keeps no .changes.
        others = sorted(os.path.join(PACKAGES, f) for f in os.listdir(PACKAGES)
                        if f.endswith(".changes"))
        if not others:
            others = [package("brellicourt_", ".dsc"), package("brellicourt-dbgsym_")]
        run = subprocess.run(["lintian", "-I", "-E", "--pedantic", self.deb] + others,
                             capture_output=True, text=True)
        tags = [line for line in run.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
        self.assertEqual(tags, [])
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PACKAGES = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
