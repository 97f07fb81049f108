# SPDX-License-Identifier: MIT
"""The game as a player meets it: a window on an X server, keys sent through XTEST, and
screenshots read back pixel by pixel. Every wait is for a condition, with a bound."""

import contextlib
import os
import select
import subprocess
import tempfile

import emulation
import gamerun
from gamerun import wait_for

WIDTH, HEIGHT = 800, 600


class XServer:
    """An Xvfb of a test's own, for a case that takes the server away from under the game.
    Started as tools/with-xvfb.sh starts the one each test runs under (which must work before
    Python is installed), with the same 30 s to get ready."""

    def __init__(self):
        self.log = tempfile.TemporaryFile()
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write,), stdout=self.log, stderr=self.log)
        os.close(write)
        with os.fdopen(read) as displayfd:
            # Xvfb writes its display number once it is ready; it gets 30 s for that.
            ready, _, _ = select.select([displayfd], [], [], emulation.scaled(30))
            number = displayfd.readline().strip() if ready else ""
        if not number:
            self.proc.kill()
            self.proc.wait()
            self.log.seek(0)
            raise AssertionError("Xvfb did not start: " + self.log.read().decode())
        self.display = ":" + number
        # The suite (tools/test.sh) counts this display's lock and socket in /tmp as its own.
        if os.environ.get("BRELLICOURT_X_DISPLAYS"):
            with open(os.environ["BRELLICOURT_X_DISPLAYS"], "a") as f:
                f.write(self.display + "\n")

    @contextlib.contextmanager
    def as_display(self):
        """DISPLAY names this server meanwhile, for the game and for the tools that watch it."""
        before = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display
        try:
            yield self
        finally:
            if before is None:
                del os.environ["DISPLAY"]
            else:
                os.environ["DISPLAY"] = before

    def stop(self):
        """Kills the server, as a crash would end it for the game; a killed Xvfb leaves its
        socket in the folder every X server shares, which goes too."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            with contextlib.suppress(FileNotFoundError):
                os.remove("/tmp/.X11-unix/X" + self.display[1:])
        self.log.close()


class Picture:
    """One screenshot of the game's window: 800 x 600 RGB pixels."""

    def __init__(self, rgb):
        self.rgb = rgb

    def pixel(self, x, y):
        i = 3 * (y * WIDTH + x)
        return tuple(self.rgb[i:i + 3])

    def box(self, is_kind, left=0, top=0, right=WIDTH - 1, bottom=HEIGHT - 1):
        """The bounding box (left, top, right, bottom) of the pixels of one kind, or None."""
        xs, ys = [], []
        for y in range(top, bottom + 1):
            row = 3 * y * WIDTH
            for x in range(left, right + 1):
                i = row + 3 * x
                if is_kind(self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs), max(ys)) if xs else None

    def count_outside(self, boxes):
        """Pixels that are not black and lie outside every given box."""
        n = 0
        for y in range(HEIGHT):
            for x in range(WIDTH):
                if self.pixel(x, y) == (0, 0, 0):
                    continue
                if not any(b and b[0] <= x <= b[2] and b[1] <= y <= b[3] for b in boxes):
                    n += 1
        return n


def is_blue(r, g, b):
    return b > 100 and b > r + 40 and b > g


def is_green(r, g, b):
    return g > 100 and g > r + 40 and g > b + 40


class XtestKeyboard:
    """Keys by XTEST on the game's X display (xdotool), which the server gives the window
    with the focus, as a player's: X11's, and most compositors' Xwayland. The keyboard a Game
    has unless it is given another (compositor.py's), which may first need the window."""

    def shown(self, window):
        pass

    def down(self, name):
        subprocess.run(["xdotool", "keydown", name], check=True)

    def up(self, name):
        subprocess.run(["xdotool", "keyup", name], check=True)


class Game:
    """One run of the real game binary in a sandbox of its own."""

    def __init__(self, binary, data_dir, files=None, sound_file=None, extra_env=None,
                 prepare=None, asoundrc=None, sound_setting=None, launcher=(),
                 stderr_file=False, keyboard=None, settings=None, player_settings=None):
        """`sound_setting`: lines for the [sound] section of allegro.cfg, and `settings`,
        {section: lines} for any (the [keys] section, say), for which a copy of the game runs
        (gamerun.Sandbox.game_copy); `player_settings`, the text of the player's own
        allegro.cfg in the sandbox's HOME. `launcher`: the command that runs the
        binary (Wine, for the Windows game). `stderr_file`: as for gamerun.Sandbox.start.
        `keyboard`: what sends the keys (down and up, by their keysym names, once shown() has
        the window), where XtestKeyboard does not reach the game (compositor.py's)."""
        self.keyboard = keyboard or XtestKeyboard()
        kwargs = {"sound_file": sound_file, "asoundrc": asoundrc}
        if files is not None:
            kwargs["files"] = files
        self.box = gamerun.Sandbox(data_dir, **kwargs)
        settings = dict(settings or {})
        if sound_setting:
            settings["sound"] = sound_setting
        if settings:
            binary = self.box.game_copy(binary, settings)
        if player_settings is not None:
            self.box.player_file(player_settings)
        if prepare:
            prepare(self.box.cwd)  # more files of the test's own in the working directory
        self.proc = self.box.start(binary, extra_env, launcher=launcher,
                                   stderr_file=stderr_file)
        self.window = None
        self.result = None

    def wait_window(self):
        """Waits for the window and for the first frame in it: both paddles drawn."""
        def found():
            if self.proc.poll() is not None:
                out, err = self.proc.communicate()
                raise AssertionError("the game ended (status %s) before its window was seen:\n%s%s"
                                     % (self.proc.returncode, out.decode(),
                                        (err or b"").decode()))
            ids = self.windows()
            return ids[0] if len(ids) == 1 else None
        self.window = wait_for(found, "the game's window")
        self.wait_picture(lambda p: paddle_top(p, 0) is not None and
                          paddle_top(p, 1) is not None, "the first frame")
        self.keyboard.shown(self.window)
        return self.window

    def windows(self):
        out = subprocess.run(["xdotool", "search", "--name", "^Brellicourt$"],
                             capture_output=True, text=True).stdout
        ids = out.split()
        return without_frames(ids) if len(ids) > 1 else ids

    def shot(self):
        if self.proc.poll() is not None:
            raise AssertionError("the game ended while it was being watched")
        out = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"],
                             capture_output=True, timeout=emulation.scaled(20))
        if out.returncode != 0 or len(out.stdout) != WIDTH * HEIGHT * 3:
            return None
        return Picture(out.stdout)

    def wait_picture(self, condition, what, timeout=15.0):
        """Takes screenshots until `condition(picture)` holds; returns that picture."""
        def attempt():
            picture = self.shot()
            return picture if picture and condition(picture) else None
        return wait_for(attempt, what, timeout, pause=0.0)

    def key_down(self, name):
        self.keyboard.down(name)

    def key_up(self, name):
        self.keyboard.up(name)

    def hold_until(self, name, condition, what, timeout=15.0):
        """Holds a key down until a screenshot satisfies `condition`, then lets it go. Keys
        are held rather than tapped: the game looks at the keyboard once a tick, so a press
        and release that both fall between two ticks are never seen."""
        self.key_down(name)
        try:
            return self.wait_picture(condition, what, timeout)
        finally:
            self.key_up(name)

    def quit_with_esc(self, timeout=20):
        self.key_down("Escape")
        try:
            return self.finish(timeout)
        finally:
            self.key_up("Escape")

    def finish(self, timeout=20):
        self.result = self.box.finish(self.proc, timeout)
        return self.result

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        self.box.close()


def without_frames(ids):
    """The windows among `ids` that hold none of the others: mutter 44 and later draw an X11
    window's frame by a client of their own, whose frame window, the game's window's parent,
    carries the game's title too."""
    from Xlib import display, error

    conn = display.Display()
    try:
        ancestors = set()
        for window in ids:
            try:
                parent = conn.create_resource_object("window", int(window)).query_tree().parent
                while parent and parent.id != conn.screen().root.id:
                    ancestors.add(parent.id)
                    parent = parent.query_tree().parent
            except error.XError:
                continue  # gone meanwhile
    finally:
        conn.close()
    return [w for w in ids if int(w) not in ancestors]


def window_icons(window):
    """The icons on a window's _NET_WM_ICON, as desktops read them: {size: [0xAARRGGBB, ...]}
    for each square icon, in the order they come."""
    from Xlib import X, display

    conn = display.Display()
    try:
        top = conn.create_resource_object("window", int(window))
        prop = top.get_full_property(conn.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    finally:
        conn.close()
    values = list(prop.value) if prop else []
    icons = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        if w != h or len(values) < 2 + w * h:
            raise AssertionError("a %sx%s icon of %s values" % (w, h, len(values) - 2))
        icons[w] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons


def paddle_top(picture, index):
    """The top row of paddle 0 (columns 50-59) or paddle 1 (739-748), or None."""
    left = 50 if index == 0 else 739
    found = picture.box(is_blue, left, 0, left + 9, HEIGHT - 1)
    return found[1] if found else None


def ball_box(picture):
    """The ball's bounding box, searched away from the paddles' columns."""
    return picture.box(is_green)
