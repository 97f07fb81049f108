# SPDX-License-Identifier: MIT
"""A Wayland compositor run headless for one test, with its Xwayland, for the X11 game to run
in as it does in a player's Wayland session: sway (wlroots) or mutter (GNOME's compositor).
Each runs in the private /tmp and network tools/with-private-tmp.sh gives the test, where its
Xwayland's display is the only X display there is. While one runs, DISPLAY (and XAUTHORITY,
where the compositor needs it) name its Xwayland, for the game and for the tools that watch
it, and every wait has a bound."""

import contextlib
import glob
import json
import os
import pwd
import re
import shutil
import signal
import subprocess
import tempfile
import time

import emulation
from gamerun import wait_for
from player import XtestKeyboard


def missing(*programs):
    """Why a compositor cannot run here, or None."""
    absent = [p for p in programs if not shutil.which(p)]
    return "not installed: " + ", ".join(absent) if absent else None


class Compositor:
    """Starts with the compositor and its X display; stop() ends both and removes its
    folder. `proc` is the compositor's own process, which kill() ends as a crash would."""

    name = None

    def __init__(self):
        if not os.path.isdir("/tmp/.X11-unix") or os.listdir("/tmp/.X11-unix"):
            raise AssertionError("no private /tmp: run under tools/with-private-tmp.sh")
        self.root = tempfile.mkdtemp(prefix="brellicourt-%s-" % self.name)
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.log = open(os.path.join(self.root, "log"), "wb")
        self.proc = None
        try:
            self.start()
            self.display = wait_for(self.x_display, "%s's Xwayland display" % self.name,
                                    timeout=30)
            self.x_env = self.xauthority()
            self.x_env["DISPLAY"] = self.display
            self.after_start()
        except BaseException:
            self.stop()
            raise

    def x_display(self):
        if self.proc.poll() is not None:
            raise AssertionError("%s ended (status %s):\n%s"
                                 % (self.name, self.proc.returncode, self.read_log()))
        numbers = sorted(int(s[len("/tmp/.X11-unix/X"):]) for s in glob.glob("/tmp/.X11-unix/X*"))
        return ":%d" % numbers[0] if numbers else None

    def xauthority(self):
        return {}

    def after_start(self):
        pass

    def read_log(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    @contextlib.contextmanager
    def as_display(self):
        """DISPLAY and XAUTHORITY name the compositor's Xwayland meanwhile."""
        saved = {name: os.environ.get(name) for name in self.x_env}
        os.environ.update(self.x_env)
        try:
            yield self
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value

    def close_request(self, window):
        """Asks the game's window to close as the compositor's own close does it."""
        raise NotImplementedError

    def keyboard(self):
        """What sends the game its keys, for player.Game: None for its XtestKeyboard, XTEST on
        the Xwayland display, which reaches the game as a player's keys do."""
        return None

    def kill(self):
        """Kills the compositor, as a crash ends it; its Xwayland goes with it."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=emulation.scaled(10))
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        # What the compositor's session left in the private /tmp goes with it.
        for leftover in glob.glob("/tmp/.X11-unix/X*") + glob.glob("/tmp/.X*-lock"):
            with contextlib.suppress(FileNotFoundError):
                os.remove(leftover)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


# Sway refuses to run as root: it runs as this user, which owns its runtime folder.
SWAY_USER = "nobody"

SWAY_CONFIG = """xwayland enable
output * resolution 1024x768
"""

# Run as the compositor's user on its Xwayland, which lets in only that user: root, which
# runs the game and the tools that watch it, is let in too.
LET_ROOT_IN = """
from Xlib import X, display
d = display.Display()
d.change_hosts(X.HostInsert, X.FamilyServerInterpreted, b"localuser\\0root")
d.sync()
"""


class Sway(Compositor):
    """sway with wlroots' headless back end and its pixman renderer, no input devices."""

    name = "sway"

    def start(self):
        user = pwd.getpwnam(SWAY_USER)
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        os.chown(self.root, user.pw_uid, user.pw_gid)
        config = os.path.join(self.root, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        self.user_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.root,
                         "XDG_RUNTIME_DIR": self.runtime}
        env = dict(self.user_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                   WLR_RENDERER="pixman")
        self.proc = subprocess.Popen(self.as_user(["sway", "-c", config]), env=env,
                                     stdout=self.log, stderr=self.log, start_new_session=True)

    def as_user(self, command):
        user = pwd.getpwnam(SWAY_USER)
        return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                "--clear-groups", "--inh-caps=-all"] + list(command)

    def after_start(self):
        # sway starts Xwayland on its first client: this one, which lets root in.
        subprocess.run(self.as_user(["/usr/bin/python3", "-c", LET_ROOT_IN]),
                       env=dict(self.user_env, DISPLAY=self.display), check=True,
                       timeout=emulation.scaled(30))

    def swaymsg(self, *args):
        sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        return subprocess.run(["swaymsg"] + list(args), env=dict(os.environ, SWAYSOCK=sockets[0]),
                              capture_output=True, text=True,
                              timeout=emulation.scaled(30))

    def keyboard(self):
        # XTEST's keys on the Xwayland display, where they arrive (sway 1.7 and 1.10, Debian 12
        # and 13); else keys through the seat, as a player's: with sway 1.12 (Debian unstable)
        # its Xwayland sends XTEST's keys to libei, which has no server there, and they never
        # arrive. Which it is shows by one key sent before the game starts: the log's line on
        # libei comes only with a first XTEST key.
        if xtest_keys_arrive():
            return None
        return SeatKeyboard(self.runtime, self.focus)

    def focus(self, window):
        """Gives the game's window sway's focus, as a click on it does: the seat's keys go
        there, and sway 1.12 (Debian unstable) now and then leaves a new window unfocused."""
        def focused():
            tree = json.loads(self.swaymsg("-t", "get_tree").stdout or "{}")
            nodes = [tree]
            while nodes:
                node = nodes.pop()
                if node.get("focused"):
                    return node.get("window") == int(window)
                nodes += node.get("nodes", []) + node.get("floating_nodes", [])
            return False

        if not focused():
            self.swaymsg("[title=\"^Brellicourt$\"] focus")
        wait_for(focused, "sway's focus on the game's window")

    def close_request(self, window):
        # sway's `kill`, the player's close key (Mod+Shift+q by default), of the game's window.
        done = self.swaymsg('[title="^Brellicourt$"] kill')
        if done.returncode != 0:
            raise AssertionError("swaymsg kill: " + done.stdout + done.stderr)


def xtest_keys_arrive():
    """Whether a key XTEST presses on the X display is down in the server's own key state
    (XQueryKeymap, whichever window has the focus, or none); it is let go again after."""
    from Xlib import X, XK, display
    from Xlib.ext import xtest

    conn = display.Display()
    try:
        # A key no window of a case listens to, nor the compositor.
        keycode = conn.keysym_to_keycode(XK.string_to_keysym("Pause"))
        if not keycode:
            raise AssertionError("no Pause key in the X display's keymap")
        xtest.fake_input(conn, X.KeyPress, keycode)
        conn.sync()
        try:
            return wait_for(lambda: bool(conn.query_keymap()[keycode // 8] & (1 << keycode % 8)),
                            "an XTEST key", timeout=1.0, error=TimeoutError)
        except TimeoutError:
            return False
        finally:
            xtest.fake_input(conn, X.KeyRelease, keycode)
            conn.sync()
    finally:
        conn.close()


class SeatKeyboard:
    """Keys through the compositor's seat, from a keyboard of their own (wtype's virtual
    keyboard), as a player's keyboard reaches Xwayland. A key is held by a wtype that presses
    it and waits; ending it lets the key go. Each wtype gives the seat a keymap of the keys it
    names, in the order it names them, which Xwayland takes as its own: every one here names
    the same keys first, by releasing them, so that the keymap is the one the game read as it
    started (a new one reaches the game after the key that comes with it)."""

    KEYS = ("Escape", "space", "a", "z", "KP_3", "KP_6", "KP_Next", "KP_Right")

    def __init__(self, runtime, focus):
        self.focus = focus
        sockets = [s for s in glob.glob(os.path.join(runtime, "wayland-*"))
                   if not s.endswith(".lock")]
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime,
                        WAYLAND_DISPLAY=os.path.basename(sockets[0]))
        self.held = {}
        subprocess.run(["wtype"] + self.keymap(), env=self.env, check=True,
                       timeout=emulation.scaled(20))

    def keymap(self, extra=None):
        names = list(self.KEYS) + ([extra] if extra and extra not in self.KEYS else [])
        return [word for name in names for word in ("-p", name)]

    def shown(self, window):
        self.focus(window)

    def down(self, name):
        self.up(name)
        self.held[name] = subprocess.Popen(["wtype"] + self.keymap(name) +
                                           ["-P", name, "-s", "600000"], env=self.env)

    def up(self, name):
        proc = self.held.pop(name, None)
        if proc:
            proc.terminate()
            proc.wait()


def ask_window_manager(window, request, data):
    """Sends the window manager `request` about `window`, as a pager does: a ClientMessage to
    the root window whose data `data(when)` makes from a timestamp of the server's."""
    from Xlib import X, Xatom, display, protocol

    conn = display.Display()
    try:
        target = conn.create_resource_object("window", int(window))
        # A timestamp of the server's, from a property change seen on the window.
        target.change_attributes(event_mask=X.PropertyChangeMask)
        target.change_property(conn.intern_atom("BRELLICOURT_TEST_TIME"), Xatom.STRING, 8, b"")
        conn.sync()
        when = X.CurrentTime
        while conn.pending_events():
            event = conn.next_event()
            if event.type == X.PropertyNotify:
                when = event.time
        event = protocol.event.ClientMessage(window=target,
                                             client_type=conn.intern_atom(request),
                                             data=(32, data(when)))
        conn.screen().root.send_event(
            event, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        conn.sync()
    finally:
        conn.close()


def active_window():
    from Xlib import X, display

    conn = display.Display()
    try:
        root = conn.screen().root
        value = root.get_full_property(conn.intern_atom("_NET_ACTIVE_WINDOW"), X.AnyPropertyType)
        return value.value[0] if value and len(value.value) else None
    finally:
        conn.close()


class ActivatingKeyboard(XtestKeyboard):
    """XTEST's keys on the Xwayland display, once the game's window is the active one. Keys
    go where the compositor's focus is, and mutter 51 (Debian unstable) now and then leaves a
    new window unfocused: the window is activated as a pager (or a click on it) does."""

    def shown(self, window):
        # The request is made again each second: one that comes before mutter has taken the
        # window into its care (its Xwayland surface not yet paired with it) is dropped.
        last = {"asked": None, "active": None}

        def active():
            last["active"] = active_window()
            if last["active"] == int(window):
                return True
            now = time.monotonic()
            if last["asked"] is None or now - last["asked"] >= 1.0:
                ask_window_manager(window, "_NET_ACTIVE_WINDOW", lambda when: [2, when, 0, 0, 0])
                last["asked"] = now
            return False
        try:
            wait_for(active, "the game's window to be active")
        except AssertionError as e:
            raise AssertionError("%s (window %s, the active one %s)"
                                 % (e, window, last["active"])) from None


class Mutter(Compositor):
    """mutter as a headless Wayland display server with one virtual monitor, in a D-Bus
    session of its own."""

    name = "mutter"

    def start(self):
        flags = ["--headless", "--virtual-monitor", "1024x768"]
        usage = subprocess.run(["mutter", "--help"], capture_output=True, text=True).stdout
        # Where mutter still has an X11 mode, the Wayland one is asked for.
        if "--wayland" in usage:
            flags.insert(0, "--wayland")
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.root)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY"):
            env.pop(name, None)
        self.session = subprocess.Popen(["dbus-run-session", "--", "mutter"] + flags, env=env,
                                        stdout=self.log, stderr=self.log,
                                        start_new_session=True)
        self.proc = wait_for(self.mutter, "mutter to start", timeout=30)

    def mutter(self):
        """mutter's own process, the D-Bus session's child."""
        if self.session.poll() is not None:
            raise AssertionError("mutter's session ended (status %s):\n%s"
                                 % (self.session.returncode, self.read_log()))
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/comm" % pid) as f:
                    comm = f.read().strip()
            except OSError:
                continue
            if int(fields[1]) == self.session.pid and comm == "mutter":
                return ChildProcess(int(pid))
        return None

    def x_display(self):
        # mutter's Xwayland has two displays: the public one it names in its log, and one for
        # its own services, which lets nobody else in.
        found = re.search(r"Using public X11 display (:\d+)", self.read_log())
        if found:
            return found.group(1)
        if self.proc.poll() is not None:
            raise AssertionError("mutter ended:\n" + self.read_log())
        return None

    def xauthority(self):
        files = wait_for(lambda: glob.glob(os.path.join(self.runtime,
                                                        ".mutter-Xwaylandauth.*")),
                         "mutter's Xwayland authority file")
        return {"XAUTHORITY": files[0]}

    def close_request(self, window):
        # _NET_CLOSE_WINDOW, which a pager or a desktop shell's close sends to the window
        # manager, mutter, which then asks the window to close as its own close button does.
        ask_window_manager(window, "_NET_CLOSE_WINDOW", lambda when: [when, 2, 0, 0, 0])

    def keyboard(self):
        return ActivatingKeyboard()

    def kill(self):
        self.proc.kill()
        wait_for(lambda: self.session.poll() is not None, "mutter's session to end")

    def stop(self):
        if getattr(self, "session", None):
            self.proc = self.session
        super().stop()


class ChildProcess:
    """A process that is not this one's child, as far as kill() and poll() go."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        return None if os.path.exists("/proc/%d" % self.pid) else 0

    def kill(self):
        with contextlib.suppress(ProcessLookupError):
            os.kill(self.pid, signal.SIGKILL)


COMPOSITORS = {"sway": (Sway, ("sway", "swaymsg", "setpriv", "wtype")),
               "mutter": (Mutter, ("mutter", "dbus-run-session"))}
