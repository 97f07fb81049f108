# SPDX-License-Identifier: MIT
"""The game as a player meets it: a window on an X server, keys sent through XTEST, and
screenshots read back pixel by pixel. Every wait is for a condition, with a bound."""

import contextlib
import os
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time

import emulation
import gamerun
from gamerun import wait_for

WIDTH, HEIGHT = 800, 600


def write_authority(path):
    """An X authority file whose one cookie a server started with `-auth path` takes, from
    clients that XAUTHORITY leads to it: the local family (256), this host, any display number,
    as tools/with-xvfb.sh writes it (which says why a display needs one)."""
    def field(data):
        return struct.pack(">H", len(data)) + data

    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as f:
        f.write(struct.pack(">H", 256) + field(socket.gethostname().encode()) + field(b"") +
                field(b"MIT-MAGIC-COOKIE-1") + field(os.urandom(16)))


class XServer:
    """An Xvfb of a test's own, for a case that takes the server away from under the game.
    Started as tools/with-xvfb.sh starts the one each test runs under (which must work before
    Python is installed), with the same 30 s to get ready, and a cookie of its own."""

    def __init__(self):
        self.log = tempfile.TemporaryFile()
        self.folder = tempfile.mkdtemp(prefix="brellicourt-xserver-")
        self.authority = os.path.join(self.folder, "Xauthority")
        write_authority(self.authority)
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-auth", self.authority,
                                      "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                      "-noreset"],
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
            shutil.rmtree(self.folder, ignore_errors=True)
            raise AssertionError("Xvfb did not start: " + self.log.read().decode())
        self.display = ":" + number
        # The suite (tools/test.sh) counts this display's lock and socket in /tmp as its own,
        # as the case's (tools/leftovers.py).
        if os.environ.get("BRELLICOURT_X_DISPLAYS"):
            with open(os.environ["BRELLICOURT_X_DISPLAYS"], "a") as f:
                f.write("%s %s\n" % (self.display, os.environ.get("BRELLICOURT_CASE", "")))

    @contextlib.contextmanager
    def as_display(self):
        """DISPLAY and XAUTHORITY name this server meanwhile, for the game and for the tools
        that watch it."""
        before = {name: os.environ.get(name) for name in ("DISPLAY", "XAUTHORITY")}
        os.environ.update(DISPLAY=self.display, XAUTHORITY=self.authority)
        try:
            yield self
        finally:
            for name, value in before.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def stop(self):
        """Kills the server, as a crash would end it for the game; a killed Xvfb leaves its
        socket in the folder every X server shares, which goes too."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            with contextlib.suppress(FileNotFoundError):
                os.remove("/tmp/.X11-unix/X" + self.display[1:])
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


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
        seen = []

        def found():
            if self.proc.poll() is not None:
                out, err = gamerun.drain(self.proc)
                raise AssertionError("the game ended (status %s) before its window was seen:\n%s%s"
                                     % (self.proc.returncode, out.decode(errors="replace"),
                                        (err or b"").decode(errors="replace")))
            seen[:] = self.windows()
            return seen[0] if len(seen) == 1 else None
        self.window = wait_for(found, "the game's window",
                               seen=lambda: "windows titled Brellicourt: %s" % (seen or "none"))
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
        """Takes screenshots until `condition(picture)` holds; returns that picture. A give-up
        says what the last screenshot showed (describe())."""
        last = {"picture": None, "shots": 0, "at": None}
        began = time.monotonic()

        def attempt():
            picture = self.shot()
            last["shots"] += 1
            if picture:
                last["picture"], last["at"] = picture, time.monotonic() - began
            return picture if picture and condition(picture) else None

        def seen():
            if last["picture"] is None:
                return "no screenshot of the window in %d tries" % last["shots"]
            return "%s, %.1f s into the wait (%d screenshots)" % (
                describe(last["picture"], getattr(condition, "places", None)), last["at"],
                last["shots"])
        return wait_for(attempt, what, timeout, pause=0.0, seen=seen)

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
        # Read, not waited for: Wine's own processes may hold the game's output open.
        if self.result is None:
            gamerun.drain(self.proc)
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


def describe(picture, places=None):
    """What a screenshot shows, for a give-up's message: where the ball is (and, given the
    `places` of its path, {(x, y): tick}, whether it is on it, or the nearest place that is)
    and the rows of the paddles' tops."""
    box = ball_box(picture)
    if box is None:
        ball = "no ball drawn"
    else:
        ball = "the ball at (%d, %d), %d x %d" % (box[0], box[1], box[2] - box[0] + 1,
                                                  box[3] - box[1] + 1)
        if places:
            if (box[0], box[1]) in places:
                ball += ", on its path at tick %d" % places[(box[0], box[1])]
            else:
                near = min(places, key=lambda p: (p[0] - box[0]) ** 2 + (p[1] - box[1]) ** 2)
                ball += ", off its path (nearest on it (%d, %d), tick %d)" % (
                    near[0], near[1], places[near])
    tops = [paddle_top(picture, index) for index in (0, 1)]
    return "%s; the paddles' tops at y %s and %s" % (
        ball, *["none" if top is None else top for top in tops])


def paddle_top(picture, index):
    """The top row of paddle 0 (columns 50-59) or paddle 1 (739-748), or None."""
    left = 50 if index == 0 else 739
    found = picture.box(is_blue, left, 0, left + 9, HEIGHT - 1)
    return found[1] if found else None


def ball_box(picture):
    """The ball's bounding box, searched away from the paddles' columns."""
    return picture.box(is_green)
