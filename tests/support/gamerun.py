# SPDX-License-Identifier: MIT
"""Runs the game binary as a player's desktop would, in a working directory of its own.

Each run gets a fresh temporary working directory holding only the data files it asks for,
a HOME of its own (with an ALSA configuration, so sound goes where the run says: nowhere, an
ALSA file device, or a sound server of the run's own), and a
stand-in `xmessage` first on PATH: Allegro shows its messages through xmessage under X11,
which would otherwise wait for someone to press its button.
"""

import contextlib
import faulthandler
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import emulation

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# What the tests are given, by CTest's environment (tests/support/python_tests.cmake), or else
# taken from the default build tree, so that a test module also runs by itself.
BUILD = os.environ.get("BRELLICOURT_BUILD", os.path.join(SOURCE, "build"))
PATHS = {
    "BUILD": BUILD,
    "GAME": os.path.join(BUILD, "brellicourt"),
    "SEAM": os.path.join(BUILD, "tests", "process", "brellicourt_seam"),
    "PROBE": os.path.join(BUILD, "libsound_probe.so"),
    "THREAD_HOLD": os.path.join(BUILD, "libthread_hold.so"),
    "MUTE_RESOLVER": os.path.join(BUILD, "libmute_resolver.so"),
    "DATA": os.path.join(SOURCE, "data"),
}


def path(name):
    """A path the tests use: BRELLICOURT_<NAME> from the environment, or the default one."""
    return os.path.abspath(os.environ.get("BRELLICOURT_" + name, PATHS[name]))


def busy():
    """How many times longer than on an idle machine a wait of the suite's is allowed: the
    load per processor, from 1 (idle) to 3, as the last minute's load average has it. A
    machine busy with other suites keeps a case's helpers (an X server, Wine, a sound server)
    waiting for a processor that long, which is theirs, not the game's."""
    try:
        load = os.getloadavg()[0] / len(os.sched_getaffinity(0))
    except OSError:
        return 1.0
    return min(max(load, 1.0), 3.0)


def stretched(seconds):
    """A bound of the suite's on a wait, stretched by the emulator (emulation.scaled) and by
    the machine's load (busy())."""
    return emulation.scaled(seconds) * busy()


# The waits under way, innermost last: [what, when it began (monotonic s), seen]: what the
# case's own bound (main()) says when it ends the case.
WAITS = []


def waiting():
    """What the case waits for now, and what it last saw of it, as a give-up says it."""
    if not WAITS:
        return "no wait of the case's helpers was under way"
    what, began, seen = WAITS[-1]
    said = "it was waiting for %s, for %.1f s" % (what, time.monotonic() - began)
    described = seen() if seen else None
    return said + ("; last seen: " + described if described else "")


def wait_for(condition, what, timeout=15.0, pause=0.05, error=AssertionError, seen=None):
    """Returns condition()'s first true value, or raises `error` after `timeout` seconds
    (stretched: the emulator's and a busy machine's many more): a test fails on it, a sound
    server's start-up raises RuntimeError so that another is tried. `seen()`, where given,
    says what the condition last found (where the ball was, say), for the give-up's message."""
    bound = stretched(timeout)
    began = time.monotonic()
    with awaiting(what, seen):
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > began + bound:
                described = seen() if seen else None
                raise error("gave up waiting for %s after %.0f s%s" % (
                    what, bound, "; last seen: " + described if described else ""))
            time.sleep(pause)


@contextlib.contextmanager
def awaiting(what, seen=None):
    """Names a wait under way (a helper program's end, say) for the case's own bound, which
    says it if it runs out meanwhile (waiting())."""
    WAITS.append([what, time.monotonic(), seen])
    try:
        yield
    finally:
        WAITS.pop()


def end(proc, timeout=5.0):
    """Ends a helper process the tests started (a sound server, a bus), asked to first with
    SIGTERM and killed if it is still there after `timeout` seconds."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=stretched(timeout))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


XMESSAGE = """#!/bin/sh
# Records what Allegro asked to show, one argument per line, and returns at once.
for a in "$@"; do printf '%s\\n' "$a"; done >> "$(dirname "$0")/xmessage.log"
exit 0
"""

ASOUNDRC_NULL = "pcm.!default { type null }\n"

ASOUNDRC_FILE = """pcm.!default {
    type file
    slave.pcm "null"
    file "%s"
    format "raw"
}
"""


def drain(proc, timeout=5.0):
    """What an ended (or killed) game wrote, (stdout, stderr) as bytes, read for `timeout`
    seconds at most: its own children may hold its output open (a wineserver it started, or a
    Wine program's), and the case goes on rather than waiting for them."""
    try:
        return proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        for pipe in (proc.stdout, proc.stderr):
            if pipe:
                pipe.close()
        proc.wait()
        return b"", b""


class Run:
    """What one run of the game left behind."""

    def __init__(self, returncode, stdout, stderr, messages, trace):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.messages = messages  # xmessage's arguments, joined
        self.trace = trace  # the seam's lines, if it traced


class Sandbox:
    """A working directory, a HOME and a PATH for one run of the game."""

    def __init__(self, data_dir, files=("paddle.bmp", "ball20.bmp", "beep.wav", "off.wav"),
                 sound_file=None, asoundrc=None, trace=False):
        """`trace`: the traced build (tests/process/seam.cpp) writes its trace in the sandbox."""
        self.root = tempfile.mkdtemp(prefix="brellicourt-run-")
        self.cwd = os.path.join(self.root, "cwd")
        self.home = os.path.join(self.root, "home")
        self.bin = os.path.join(self.root, "bin")
        # A session's runtime directory of the run's own: without one, ALSA's PulseAudio hook
        # leaves a /tmp/pulse-* directory behind for every run.
        self.runtime = os.path.join(self.root, "runtime")
        for d in (self.cwd, self.home, self.bin):
            os.mkdir(d)
        os.mkdir(self.runtime, 0o700)
        for name in files:
            shutil.copy(os.path.join(data_dir, name), self.cwd)
        with open(os.path.join(self.bin, "xmessage"), "w") as f:
            f.write(XMESSAGE)
        os.chmod(os.path.join(self.bin, "xmessage"), 0o755)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            # A configuration of the run's own: with a sound server installed, ALSA's machine
            # default may lead to it.
            f.write(asoundrc or (ASOUNDRC_FILE % sound_file if sound_file else ASOUNDRC_NULL))
        self.trace_file = os.path.join(self.root, "trace") if trace else None

    def game_copy(self, binary, settings):
        """A copy of the game binary in the sandbox, with the allegro.cfg from beside it plus
        `settings`, {section: lines} (say {"sound": "digi_card = ALSA"}), each under its
        section's heading where the file has it, else in a section added at the end: Allegro
        reads the file beside the binary it runs, so that is how a player changes it."""
        folder = os.path.join(self.root, "game")
        os.mkdir(folder)
        copy = os.path.join(folder, os.path.basename(binary))
        shutil.copy(binary, copy)
        with open(os.path.join(os.path.dirname(binary), "allegro.cfg")) as f:
            config = f.read()
        for section, lines in settings.items():
            heading = "[%s]\n" % section
            if heading in config:
                config = config.replace(heading, heading + lines + "\n", 1)
            else:
                config += "\n" + heading + lines + "\n"
        with open(os.path.join(folder, "allegro.cfg"), "w") as f:
            f.write(config)
        return copy

    def player_file(self, text):
        """The player's own allegro.cfg, where the game looks for it in this HOME (no
        XDG_CONFIG_HOME is passed on to the game); its path."""
        folder = os.path.join(self.home, ".config", "brellicourt")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "allegro.cfg")
        with open(path, "w") as f:
            f.write(text)
        return path

    def env(self, extra=None, display=True):
        env = {
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
        }
        if self.trace_file:
            env["BRELLICOURT_TRACE"] = self.trace_file
        # The display's cookie too, without which the case's own X server lets nobody in
        # (tools/with-xvfb.sh).
        for name in ("DISPLAY", "XAUTHORITY") if display else ():
            if name in os.environ:
                env[name] = os.environ[name]
        # The suite's temporary folder (tools/test.sh), where what a run's libraries make
        # there, a PulseAudio client's folder say, is seen if it stays.
        if "TMPDIR" in os.environ:
            env["TMPDIR"] = os.environ["TMPDIR"]
        # A sanitizer build of the game takes its options from the caller.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # None in `extra` takes a variable away (TMPDIR, for Wine: winerun.wine_environ).
        for name, value in (extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def start(self, binary, extra=None, display=True, launcher=(), stderr_file=False,
              **kwargs):
        """`stderr_file`: standard error goes to a file of the sandbox, which finish() reads,
        for a run that writes more there than a pipe holds while nobody reads it (Wine's
        traces)."""
        stderr = subprocess.PIPE
        if stderr_file:
            stderr = open(os.path.join(self.root, "stderr"), "wb")
        try:
            return subprocess.Popen(list(launcher) + [binary], cwd=self.cwd,
                                    env=self.env(extra, display), stdout=subprocess.PIPE,
                                    stderr=stderr, **kwargs)
        finally:
            if stderr_file:
                stderr.close()

    def finish(self, proc, timeout=30):
        bound = stretched(timeout)
        try:
            out, err = proc.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            proc.kill()
            drain(proc)
            raise AssertionError("the game did not end within %.0f s" % bound)
        err = self.read("stderr") if err is None else err.decode(errors="replace")
        return Run(proc.returncode, out.decode(errors="replace"), err,
                   self.read("bin/xmessage.log"), self.read("trace").splitlines())

    def run(self, binary, extra=None, display=True, timeout=30):
        return self.finish(self.start(binary, extra, display), timeout)

    def read(self, name):
        try:
            with open(os.path.join(self.root, name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class CaseBound(BaseException):
    """The case's own bound ran out (main()): not an Exception, so that no wait's own
    handling (another serve, another server) takes it for its failure."""


def bound_case():
    """Ends the case itself some time before CTest's timeout (BRELLICOURT_CASE_TIMEOUT, from
    tests/support/python_tests.cmake) would kill it: at four fifths of it, by CaseBound in
    the main thread, which says what the case was waiting for and saw, and lets its cleanups
    run (the game, its servers and their files go); should those hang, every thread's stack is
    written and the case ends, at 93 %, still before CTest kills it and its files stay."""
    try:
        timeout = float(os.environ.get("BRELLICOURT_CASE_TIMEOUT", ""))
    except ValueError:
        return

    def ran_out(signum, frame):
        faulthandler.dump_traceback_later(0.13 * timeout, exit=True)
        raise CaseBound("the case's own bound of %.0f s (CTest's timeout is %.0f s) ran out: %s"
                        % (0.8 * timeout, timeout, waiting()))
    signal.signal(signal.SIGALRM, ran_out)
    signal.setitimer(signal.ITIMER_REAL, 0.8 * timeout)


def main(module_globals, names, display=True):
    """Runs a test module's cases (those named on the command line, or all) with the paths it
    names set in its globals, each within its own bound (bound_case()). `display`: the cases
    need an X server from the start, rather than starting their own."""
    for name in names:
        module_globals[name] = path(name)
    if display and not os.environ.get("DISPLAY"):
        print("these tests need an X server: run them through tools/test.sh, or under "
              "tools/with-xvfb.sh", file=sys.stderr)
        sys.exit(77)
    bound_case()
    result = unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A run whose every case skipped is reported as skipped (CTest's SKIP_RETURN_CODE), with
    # the reasons above, rather than as passed.
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
