# SPDX-License-Identifier: MIT
"""The installed game as a Linux desktop finds it: installed into a temporary root, started
by its launcher from an unrelated directory, described by a valid desktop entry, metainfo and
manual page, its window tied to its desktop entry by class and carrying its icons. The Debian
package is checked by test_package.py, once it is built."""

import email.utils
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from xml.etree import ElementTree

# The test support (the sandbox, the player, the sound servers) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import playing  # noqa: E402
from player import Game, gamerun  # noqa: E402

BUILD = None

APP = "org.brellicourt.Brellicourt"
ICON_SIZES = (16, 32, 48, 64, 128, 256)


def cached(name):
    """An install setting of the build, as CMake's cache holds it; GNUInstallDirs leaves the
    data and manual directories empty where they follow the data root."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(name + ":"):
                value = line.split("=", 1)[1].strip()
                if value:
                    return value
    defaults = {"CMAKE_INSTALL_DATADIR": cached("CMAKE_INSTALL_DATAROOTDIR"),
                "CMAKE_INSTALL_MANDIR": cached("CMAKE_INSTALL_DATAROOTDIR") + "/man",
                "BRELLICOURT_CONFIG_IN_SYSCONFDIR": "OFF"}
    return defaults[name]


def expected_files():
    """What an install under /usr holds, in the build's layout (Debian's puts the launcher in
    games and the data in share/games)."""
    bindir, datadir = cached("CMAKE_INSTALL_BINDIR"), cached("CMAKE_INSTALL_DATADIR")
    libexec, share = cached("CMAKE_INSTALL_LIBEXECDIR"), cached("CMAKE_INSTALL_DATAROOTDIR")
    mandir = cached("CMAKE_INSTALL_MANDIR")
    files = {
        "usr/%s/brellicourt" % bindir,
        "usr/%s/brellicourt/brellicourt" % libexec,
        "usr/%s/brellicourt/allegro.cfg" % libexec,
        "usr/%s/applications/%s.desktop" % (share, APP),
        "usr/%s/metainfo/%s.metainfo.xml" % (share, APP),
        "usr/%s/man6/brellicourt.6" % mandir,
    }
    files |= {"usr/%s/brellicourt/%s" % (datadir, name)
              for name in ("paddle.bmp", "ball20.bmp", "beep.wav", "off.wav")}
    files |= {"usr/%s/icons/hicolor/%dx%d/apps/%s.png" % (share, n, n, APP) for n in ICON_SIZES}
    # Debian's build keeps the sound setting in /etc, linked from beside the game.
    if cached("BRELLICOURT_CONFIG_IN_SYSCONFDIR") == "ON":
        files.add("etc/brellicourt/allegro.cfg")
    return files


def release():
    """The version debian/changelog's latest entry gives the build."""
    with open(os.path.join(gamerun.SOURCE, "debian", "changelog")) as f:
        return f.readline().split("(")[1].split(")")[0]


def release_date():
    """The day of debian/changelog's latest entry, as the metainfo and the manual page have
    it (YYYY-MM-DD)."""
    with open(os.path.join(gamerun.SOURCE, "debian", "changelog")) as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    return email.utils.parsedate_to_datetime(trailer.split(">  ", 1)[1]).strftime("%Y-%m-%d")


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
        # The installs here rewrite the build's list of installed files: the list of a real
        # install from this build is put back afterwards, for its uninstall.
        cls.lists = [os.path.join(BUILD, name)
                     for name in ("install_manifest.txt", "install_directories.txt")]
        for path in cls.lists:
            if os.path.exists(path):
                shutil.copy(path, os.path.join(cls.root, os.path.basename(path)))
        subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], check=True,
                       env=dict(os.environ, DESTDIR=cls.dest), stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        for path in cls.lists:
            saved = os.path.join(cls.root, os.path.basename(path))
            if os.path.exists(saved):
                shutil.copy(saved, path)
            elif os.path.exists(path):
                os.remove(path)
        shutil.rmtree(cls.root, ignore_errors=True)

    def installed(self, path):
        return os.path.join(self.dest, path)

    def launcher(self):
        return self.installed("usr/%s/brellicourt" % cached("CMAKE_INSTALL_BINDIR"))

    def test_installs_the_game_its_data_and_its_desktop_files(self):
        self.assertEqual(files_under(self.dest), expected_files())

    def desktop_entry(self):
        path = self.installed("usr/%s/applications/%s.desktop"
                              % (cached("CMAKE_INSTALL_DATAROOTDIR"), APP))
        with open(path) as f:
            return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def play_briefly(self, command, **kwargs):
        # Started from an empty directory of its own: only the launcher can find the data.
        game = Game(command, self.root, files=(), **kwargs)
        self.addCleanup(game.close)
        game.wait_window()
        run = game.quit_with_esc()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Error loading", run.stdout)

    def test_launcher_starts_the_game_in_its_data_from_anywhere(self):
        self.play_briefly(self.launcher())

    def test_launcher_works_through_a_symlink_elsewhere(self):
        link_dir = tempfile.mkdtemp(dir=self.root)
        link = os.path.join(link_dir, "brellicourt")
        os.symlink(self.launcher(), link)
        self.play_briefly(link)

    def test_launcher_answers_help_and_version_without_a_display_and_exits_0(self):
        config = os.path.realpath(os.path.join(os.path.dirname(self.installed(
            "usr/%s/brellicourt/brellicourt" % cached("CMAKE_INSTALL_LIBEXECDIR"))),
            "allegro.cfg"))
        env = {"PATH": os.environ["PATH"]}
        answers = [
            ("--help", ["Usage: brellicourt [--help | --version]", "keypad 6, keypad 3",
                        "  " + config + "\n", "right_up = UP\n  right_down = DOWN\n",
                        "brellicourt(6)"]),
            ("--version", ["brellicourt %s\n" % release()]),
        ]
        for argument, says in answers:
            with self.subTest(argument=argument):
                run = subprocess.run([self.launcher(), argument], capture_output=True,
                                     text=True, env=env, cwd=self.root, timeout=20)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                for text in says:
                    self.assertIn(text, run.stdout)
        self.assertTrue(os.path.exists(config), config)

    def test_launchers_help_names_the_shipped_file_then_the_players_own(self):
        # The installed launcher and a build tree's (tools/play.sh's), each for the game
        # beside it; the player's file by the game's rule.
        home = os.path.join(self.root, "home")
        made = os.path.join(self.root, "made")
        os.makedirs(os.path.join(made, "brellicourt"), exist_ok=True)
        with open(os.path.join(made, "brellicourt", "allegro.cfg"), "w") as f:
            f.write("[keys]\n")
        environments = [
            ({"HOME": home}, home + "/.config/brellicourt/allegro.cfg (not there yet)"),
            ({"HOME": home, "XDG_CONFIG_HOME": made}, made + "/brellicourt/allegro.cfg"),
            ({"HOME": home, "XDG_CONFIG_HOME": made + "/"}, made + "/brellicourt/allegro.cfg"),
            ({"HOME": home, "XDG_CONFIG_HOME": ""},
             home + "/.config/brellicourt/allegro.cfg (not there yet)"),
            ({"HOME": home, "XDG_CONFIG_HOME": "config"},
             home + "/.config/brellicourt/allegro.cfg (not there yet)"),
            ({}, "(none: neither XDG_CONFIG_HOME nor HOME names an absolute folder)"),
        ]
        launchers = [(self.launcher(), os.path.join(os.path.dirname(self.installed(
                          "usr/%s/brellicourt/brellicourt" % cached("CMAKE_INSTALL_LIBEXECDIR"))),
                          "allegro.cfg")),
                     (os.path.join(BUILD, "launcher", "brellicourt"),
                      os.path.join(BUILD, "allegro.cfg"))]
        for launcher, shipped in launchers:
            for variables, own in environments:
                with self.subTest(launcher=launcher, environment=variables):
                    env = dict(variables, PATH=os.environ["PATH"])
                    run = subprocess.run([launcher, "--help"], capture_output=True, text=True,
                                         env=env, cwd=self.root, timeout=20)
                    self.assertEqual((run.returncode, run.stderr), (0, ""))
                    self.assertIn("\n  %s\n  %s\n" % (os.path.realpath(shipped), own),
                                  run.stdout)

    def test_a_build_trees_launcher_starts_the_build_trees_game_in_the_data(self):
        self.play_briefly(os.path.join(BUILD, "launcher", "brellicourt"))

    def test_launcher_starts_the_game_whatever_other_arguments_it_is_given(self):
        # The game takes no options: an unknown one, or a word, starts it as none does.
        for arguments in (["-h"], ["--helpful", "x"], ["--"]):
            with self.subTest(arguments=arguments):
                self.play_briefly(self.launcher(), launcher=(
                    "sh", "-c", 'exec "$0" ' + " ".join(arguments)))

    def test_a_prefix_with_spaces_installs_plays_and_uninstalls_leaving_nothing(self):
        dest = os.path.join(self.root, "dest with spaces")
        prefix = "/opt/brellicourt games"
        env = dict(os.environ, DESTDIR=dest)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        self.play_briefly(dest + prefix + "/%s/brellicourt" % cached("CMAKE_INSTALL_BINDIR"))
        self.assertEqual(self.uninstall(dest, prefix), self.kept(dest, prefix))

    def test_uninstalling_keeps_the_directories_that_were_there_before(self):
        # As on a fresh system, whose /usr/local holds these empty, and a reinstall on top.
        dest, prefix = os.path.join(self.root, "dest before"), "/usr/local"
        before = [dest + prefix + "/" + d for d in (cached("CMAKE_INSTALL_BINDIR"), "share/man/man6",
                                                    "share/applications", "share/icons")]
        for d in before:
            os.makedirs(d)
        for _ in range(2):
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                           env=dict(os.environ, DESTDIR=dest), stdout=subprocess.DEVNULL)
        for top in before:
            self.assertNotEqual(os.listdir(top), [])
        parents = {os.path.dirname(d) for d in before} | {dest + prefix}
        self.assertEqual(self.uninstall(dest, prefix),
                         sorted(set(self.kept(dest, prefix)) | set(before) | parents))

    def uninstall(self, dest, prefix):
        """Runs the uninstaller for an install under DESTDIR `dest`; what is left there."""
        uninstall = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "uninstall.sh")
        subprocess.run([uninstall, BUILD, prefix], check=True, env=dict(os.environ, DESTDIR=dest))
        return sorted(os.path.join(top, name) for top, dirs, files in os.walk(dest)
                      for name in dirs + files)

    def kept(self, dest, prefix):
        """What an uninstall leaves of a fresh install: the prefix and what it is in."""
        kept = [dest + prefix]
        while os.path.dirname(kept[0]) != dest:
            kept.insert(0, os.path.dirname(kept[0]))
        if cached("BRELLICOURT_CONFIG_IN_SYSCONFDIR") == "ON":
            kept.insert(0, dest + "/etc")
        return kept

    def test_desktop_entry_metainfo_and_manual_page_are_valid(self):
        share = cached("CMAKE_INSTALL_DATAROOTDIR")
        subprocess.run(["desktop-file-validate",
                        self.installed("usr/%s/applications/%s.desktop" % (share, APP))],
                       check=True)
        # Errors and warnings fail it on every release; infos differ between appstream's
        # versions and are allowed.
        check = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                                self.installed("usr/%s/metainfo/%s.metainfo.xml" % (share, APP))],
                               capture_output=True, text=True)
        complaints = [line for line in check.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((check.returncode, complaints), (0, []), check.stdout + check.stderr)
        page = subprocess.run(["groff", "-man", "-ww", "-z",
                               self.installed("usr/%s/man6/brellicourt.6"
                                              % cached("CMAKE_INSTALL_MANDIR"))],
                              capture_output=True, text=True)
        self.assertEqual((page.returncode, page.stderr), (0, ""))

    def test_metainfo_and_manual_page_name_the_changelogs_version_and_day(self):
        share = cached("CMAKE_INSTALL_DATAROOTDIR")
        metainfo = ElementTree.parse(self.installed("usr/%s/metainfo/%s.metainfo.xml"
                                                    % (share, APP)))
        self.assertEqual([(r.get("version"), r.get("date")) for r in metainfo.iter("release")],
                         [(release(), release_date())])
        page = self.installed("usr/%s/man6/brellicourt.6" % cached("CMAKE_INSTALL_MANDIR"))
        with open(page) as f:
            title = next(line for line in f if line.startswith(".TH "))
        self.assertEqual(shlex.split(title)[3:5], [release_date(), "Brellicourt " + release()])

    def test_window_carries_the_desktop_entrys_class_and_the_games_icon(self):
        from Xlib import X, Xutil, display

        game = Game(self.launcher(), self.root, files=())
        self.addCleanup(game.close)
        window = int(game.wait_window())
        conn = display.Display()
        self.addCleanup(conn.close)
        top = conn.create_resource_object("window", window)
        self.assertEqual(top.get_wm_class(), ("brellicourt", self.desktop_entry()["StartupWMClass"]))
        hints = top.get_wm_hints()
        self.assertTrue(hints.flags & Xutil.IconPixmapHint, "no icon of its own")
        icon = hints.icon_pixmap.get_image(0, 0, 32, 32, X.ZPixmap, 0xFFFFFFFF).data
        # The XPM compiled into the game, made from its 32-pixel desktop icon.
        xpm = os.path.join(os.path.dirname(__file__), "..", "..", "dist", "icons",
                           APP + ".xpm")
        rgba = subprocess.run(["convert", xpm, "-depth", "8", "rgba:-"], capture_output=True,
                              check=True).stdout
        # Where the icon is opaque, the window's icon has its colour (BGRX in the pixmap).
        differing = [i for i in range(32 * 32) if rgba[4 * i + 3] == 255 and
                     tuple(icon[4 * i:4 * i + 3]) != tuple(reversed(rgba[4 * i:4 * i + 3]))]
        self.assertEqual(differing, [])
        self.assertGreater(sum(1 for i in range(32 * 32) if rgba[4 * i + 3] == 255), 500)
        # And every size of the installed icons, as desktops read them in preference.
        playing.check_icons(self, window, self.installed("usr/%s/icons/hicolor"
                                                         % cached("CMAKE_INSTALL_DATAROOTDIR")))
        self.assertEqual(game.quit_with_esc().returncode, 0)


if __name__ == "__main__":
    gamerun.main(globals(), names=("BUILD",))
