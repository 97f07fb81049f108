# SPDX-License-Identifier: MIT
"""The Windows game under Wine, as a Windows player meets it: the release zip unpacked, the
game started from its folder in a Wine prefix of the test's own, on the test's own X server.

A Wine prefix takes 15-30 s to make, so the suite makes one (`winerun.py make-prefix DIR`,
a CTest fixture, tests/windows/CMakeLists.txt) and each test gets a copy of it: hard links to
its files, which Wine only reads, and real copies of the registry, which Wine rewrites. Wine
draws with GDI (its OpenGL path under a software renderer runs the game at a crawl and has
hung) and plays sound through ALSA, which the sandbox's HOME points nowhere or at a sound
server of the test's own. Not at ALSA's file device, as for the Linux game: that device has no
clock, and Allegro's DirectSound driver, which streams its own mix through one buffer, then
plays parts of that buffer again (a bounce heard twice, too high and without its pan).

Usage: winerun.py make-prefix DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import gamerun
import player

SOURCE = gamerun.SOURCE
WINDOWS_BUILD = os.path.join(gamerun.BUILD, "windows")


def find_program(names, folders):
    """The first of `names` on PATH, else in one of `folders` (Debian's wine64 package puts
    Wine's loader and server in a folder of its own, whose place and names have changed
    between releases)."""
    search = os.pathsep.join([os.environ.get("PATH", os.defpath), *folders])
    return next(filter(None, (shutil.which(name, path=search) for name in names)), names[0])


# Debian 12 and 13 keep Wine in /usr/lib/wine; unstable in the multiarch folder, with only a
# script that runs the loader from there on PATH.
WINE_FOLDERS = ("/usr/lib/wine", "/usr/lib/x86_64-linux-gnu/wine")
WINE = find_program(("wine64", "wine"), WINE_FOLDERS)
WINESERVER = find_program(("wineserver", "wineserver64"),
                          (os.path.dirname(os.path.realpath(WINE)),) + WINE_FOLDERS)


def path(name):
    """BRELLICOURT_WINDOWS (the folder tools/windows.sh writes) and BRELLICOURT_WINE_PREFIX
    (the suite's prefix) from the environment, else their places in the build tree."""
    defaults = {"WINDOWS": WINDOWS_BUILD,
                "WINE_PREFIX": os.path.join(WINDOWS_BUILD, "wine-prefix")}
    return os.path.abspath(os.environ.get("BRELLICOURT_" + name, defaults[name]))


def version():
    with open(os.path.join(SOURCE, "debian", "changelog")) as f:
        return f.readline().split("(")[1].split(")")[0]


def artefact(kind):
    """The release zip ("win64.zip") or installer ("setup.exe") tools/windows.sh made."""
    return os.path.join(path("WINDOWS"), "brellicourt-%s-%s" % (version(), kind))


def wine_env(prefix, debug="-all"):
    """Wine's environment for a prefix: without Wine's .NET and HTML engines, which its first
    start would offer to fetch, and its menu builder, which would write desktop entries for
    the installer's shortcut."""
    return {"WINEPREFIX": prefix, "WINEDEBUG": debug,
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


def wine_environ(prefix, debug="-all"):
    """The test's environment with Wine's for a prefix, but for TMPDIR, the suite's own
    temporary folder (tools/test.sh), with which Wine 10 aborts: Wine's server folder goes to
    /tmp, where the suite looks for it (tools/leftovers.py)."""
    env = dict(os.environ, **wine_env(prefix, debug))
    env.pop("TMPDIR", None)
    return env


def end_server(prefix):
    """Ends the prefix's wineserver and removes its socket folder. Debian's Wine makes that
    folder in the temporary directory under a random name, which it keeps in the prefix's
    file "wineserver", and leaves it behind (in /tmp: wine_environ)."""
    env = wine_environ(prefix)
    for flag in ("-k", "-w"):
        with gamerun.awaiting("wineserver %s of the prefix %s" % (flag, prefix)):
            subprocess.run([WINESERVER, flag], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=gamerun.stretched(60))
    name = note_server(prefix)
    if name:
        shutil.rmtree(os.path.join("/tmp", name), ignore_errors=True)


def note_server(prefix):
    """The name of the prefix's wineserver folder in /tmp, once its server has started, or
    None; written to the file BRELLICOURT_WINE_FOLDERS names, for the suite's check that its
    tests leave nothing behind (tools/leftovers.py)."""
    try:
        with open(os.path.join(prefix, "wineserver")) as f:
            name = f.read().strip()
    except FileNotFoundError:
        return None
    if not re.fullmatch(r"wine-[A-Za-z0-9]{6}", name):
        return None
    if os.environ.get("BRELLICOURT_WINE_FOLDERS"):
        with open(os.environ["BRELLICOURT_WINE_FOLDERS"], "a") as f:
            f.write("%s %s\n" % (name, os.environ.get("BRELLICOURT_CASE", "")))
    return name


def make_prefix(folder):
    """The suite's prefix: Wine's first start, then the settings every test's copy shares."""
    shutil.rmtree(folder, ignore_errors=True)
    env = wine_environ(folder)
    subprocess.run([WINE, "wineboot", "-i"], env=env, check=True, timeout=300,
                   stdout=subprocess.DEVNULL)
    for key, name, value in (("HKCU\\Software\\Wine\\Direct3D", "renderer", "gdi"),
                             ("HKCU\\Software\\Wine\\Drivers", "Audio", "alsa")):
        subprocess.run([WINE, "reg", "add", key, "/v", name, "/d", value, "/f"], env=env,
                       check=True, timeout=120, stdout=subprocess.DEVNULL)
    subprocess.run([WINESERVER, "-w"], env=env, check=True, timeout=120)
    end_server(folder)
    # Each copy's wineserver makes a socket folder of its own.
    os.remove(os.path.join(folder, "wineserver"))


class Prefix:
    """A test's own copy of the suite's prefix, with its own wineserver, gone on close()."""

    def __init__(self):
        template = path("WINE_PREFIX")
        if not os.path.isdir(os.path.join(template, "drive_c")):
            raise AssertionError("no Wine prefix at %s: the suite's windows fixtures make it "
                                 "(tools/test.sh -L windows)" % template)
        # Beside the template, on the same file system, so that its files can be linked.
        self.root = tempfile.mkdtemp(prefix="prefix-", dir=os.path.dirname(template))
        self.path = os.path.join(self.root, "wine")
        subprocess.run(["cp", "-al", template, self.path], check=True)
        for name in os.listdir(self.path):
            if name.endswith(".reg"):
                copy = os.path.join(self.path, name)
                shutil.copyfile(copy, copy + ".new")
                os.replace(copy + ".new", copy)

    def env(self, debug="-all"):
        return wine_env(self.path, debug)

    def run(self, args, timeout=120, **kwargs):
        """A Windows program of the prefix's own (reg, taskkill, wineboot), or of the test's,
        given `timeout` seconds (stretched on a busy machine) to end."""
        try:
            with gamerun.awaiting("wine %s to end" % " ".join(args)):
                return subprocess.run([WINE] + args, env=wine_environ(self.path),
                                      capture_output=True, text=True,
                                      timeout=gamerun.stretched(timeout), **kwargs)
        finally:
            note_server(self.path)

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def roaming(self):
        """The prefix's user's %APPDATA%, as a path of this machine's."""
        users = [name for name in os.listdir(self.drive_c("users")) if name != "Public"]
        if len(users) != 1:
            raise AssertionError("the prefix's users: %s" % users)
        return self.drive_c("users", users[0], "AppData", "Roaming")

    def close(self):
        end_server(self.path)
        shutil.rmtree(self.root, ignore_errors=True)


class Release:
    """The release zip unpacked: the game's folder as a player gets it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="brellicourt-release-")
        with zipfile.ZipFile(artefact("win64.zip")) as z:
            z.extractall(self.root)
        self.folder = os.path.join(self.root, "brellicourt-" + version())
        self.exe = os.path.join(self.folder, "brellicourt.exe")

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class WineGame(player.Game):
    """One run of brellicourt.exe from the release zip, its data files taken from the zip's
    folder, in a prefix of its own. `asoundrc` and `extra_env` as for player.Game; `debug`:
    Wine's WINEDEBUG channels for the run; `registry`: (key, name, value) strings set in the
    prefix before the game starts; `binary`, another build of the game to run in the zip's
    stead (the benchmark's), and `sound_setting` and `settings`, as for player.Game;
    `player_settings`, the text of the player's own allegro.cfg in the prefix's user's
    %APPDATA%\\Brellicourt."""

    def __init__(self, files=None, asoundrc=None, extra_env=None, debug="-all", registry=(),
                 binary=None, sound_setting=None, settings=None, player_settings=None):
        self.release = Release()
        self.prefix = Prefix()
        try:
            if player_settings is not None:
                folder = os.path.join(self.prefix.roaming(), "Brellicourt")
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "allegro.cfg"), "w") as f:
                    f.write(player_settings)
            for key, name, value in registry:
                set_value = self.prefix.run(["reg", "add", key, "/v", name, "/d", value, "/f"])
                if set_value.returncode != 0:
                    raise AssertionError("reg add %s %s: %s" % (key, name, set_value.stderr))
            super().__init__(binary or self.release.exe, self.release.folder, files=files,
                             asoundrc=asoundrc, sound_setting=sound_setting,
                             settings=settings,
                             extra_env=dict(extra_env or {}, TMPDIR=None,
                                            **self.prefix.env(debug)),
                             launcher=[WINE], stderr_file=debug != "-all")
        except BaseException:
            self.prefix.close()
            self.release.close()
            raise

    def wait_window(self):
        """The window and its first frame; then the window has the keyboard's focus, which
        Wine's DirectInput, like Windows', gives only the foreground window's keys."""
        window = super().wait_window()
        note_server(self.prefix.path)
        with gamerun.awaiting("the game's window to take the keyboard's focus"):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True,
                           timeout=gamerun.stretched(20))
        return window

    def close(self):
        super().close()
        self.prefix.close()
        self.release.close()


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "make-prefix":
        sys.exit(__doc__)
    make_prefix(os.path.abspath(sys.argv[2]))
