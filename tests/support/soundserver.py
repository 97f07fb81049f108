# SPDX-License-Identifier: MIT
"""A desktop's sound server run headless for one test or benchmark, in a runtime directory of
its own, with a null sink as the default one, and the ALSA configuration that makes a game's
ALSA default device reach it: PulseAudio through ALSA's pulse plugin (libasound2-plugins),
or PipeWire through its own ALSA plugin as the pipewire-alsa package sets it up on a Debian
GNOME desktop. Nothing machine-wide is changed: the plugin of pipewire-alsa is the one
`tools/deps.sh --test` unpacked from the package without installing it, and each run's HOME
holds its own .asoundrc and WirePlumber settings."""

import array
import glob
import os
import select
import shutil
import subprocess
import tempfile
import signal
import socket
import threading
import time

import gamerun

SINK = "brellicourt_sink"
RATE = 44100
# Where tools/deps.sh --test unpacks pipewire-alsa.
PLUGIN_CACHE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build",
                            "test-deps", "pipewire-alsa")


def wait_for(condition, what, timeout=15.0, seen=None):
    """gamerun.wait_for, raising RuntimeError: the caller may try another server."""
    return gamerun.wait_for(condition, what, timeout, error=RuntimeError, seen=seen)


def pipewire_alsa_plugin(cache=PLUGIN_CACHE):
    """The directory of pipewire-alsa's ALSA modules as tools/deps.sh --test unpacked them, or
    None where it could not."""
    found = glob.glob(os.path.join(cache, "usr", "lib", "*", "alsa-lib",
                                   "libasound_module_pcm_pipewire.so"))
    return os.path.dirname(found[0]) if found else None


class SoundServer:
    """Starts with the server, unless `begin` is false: then begin() starts it, in the runtime
    directory a game may already look in. kill() ends it as a crash does, leaving its sockets,
    and begin() starts it again there; stop() ends it and removes its runtime directory."""

    kind = None

    def __init__(self, begin=True):
        self.root = tempfile.mkdtemp(prefix="brellicourt-%s-" % self.kind)
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.procs = []
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.root)
        self.env.pop("PULSE_SERVER", None)
        self.prepare()
        if begin:
            self.begin()

    def prepare(self):
        """What a game needs of the server before it runs: its environment."""

    def begin(self):
        try:
            self.start()
            wait_for(lambda: self.pactl("info").returncode == 0, "the %s server" % self.kind,
                     seen=self.logs)
            self.after_start()
        except Exception:
            self.stop()
            raise

    def logs(self):
        """The last lines of each of the server's programs' logs, for a give-up's message."""
        said = []
        for name in sorted(glob.glob(os.path.join(self.root, "*.log"))):
            with open(name, errors="replace") as f:
                lines = [line for line in f.read().splitlines() if line.strip()][-3:]
            said.append("%s: %s" % (os.path.basename(name), " / ".join(lines) or "nothing"))
        return "; ".join(said) or "no log"

    def sound_procs(self):
        """The server's own processes, which a crash ends."""
        return self.procs

    def kill(self):
        for proc in self.sound_procs():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.procs = [p for p in self.procs if p.poll() is None]

    def signal(self, number):
        """Sends a signal to the server's own processes: SIGSTOP, say, and SIGCONT after."""
        for proc in self.sound_procs():
            if proc.poll() is None:
                proc.send_signal(number)

    def spawn(self, *command):
        with open(os.path.join(self.root, os.path.basename(command[0]) + ".log"), "a") as log:
            proc = subprocess.Popen(list(command), env=self.env, stdout=log,
                                    stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env, capture_output=True,
                              text=True)

    def after_start(self):
        pass

    def game_env(self):
        """What a game needs in its environment to reach this server."""
        return {"XDG_RUNTIME_DIR": self.runtime, "PULSE_SERVER": self.env["PULSE_SERVER"]}

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGCONT)
            gamerun.end(proc)
        shutil.rmtree(self.root, ignore_errors=True)

    def sink_inputs(self):
        """The `pactl list sink-inputs` text."""
        return self.pactl("list", "sink-inputs").stdout

    def add_default_sink(self, name):
        """Another null sink, made the default one, as a player plugging headphones in does;
        its module's index, for remove_sink()."""
        loaded = self.pactl("load-module", "module-null-sink", "sink_name=" + name,
                            "rate=%d" % RATE)
        if loaded.returncode != 0:
            raise AssertionError("no second sink: " + loaded.stderr)
        self.pactl("set-default-sink", name)
        return loaded.stdout.strip()

    def remove_sink(self, module):
        """The sink add_default_sink() made goes, as headphones unplugged: the server's own
        null sink is the default again."""
        self.pactl("unload-module", module)
        self.pactl("set-default-sink", SINK)

    def record(self, out, sink=SINK):
        """parec of a null sink's monitor, raw 16-bit stereo at 44.1 kHz with a small
        latency of its own, to `out` (a file path, or subprocess.PIPE); returns the process."""
        command = realtime() + [
            "parec", "-d", sink + ".monitor", "--raw", "--format=s16le", "--channels=2",
            "--rate=%d" % RATE, "--latency-msec=%d" % RECORD_LATENCY_MS]
        if out is subprocess.PIPE:
            return subprocess.Popen(command, env=self.env, stdout=out)
        with open(out, "wb") as f:
            return subprocess.Popen(command, env=self.env, stdout=f)


# What the recorder keeps buffered: a busy machine that keeps it off a processor for longer
# loses frames, which a desktop's server would not have lost for the game.
RECORD_LATENCY_MS = int(os.environ.get("BRELLICOURT_RECORD_LATENCY_MS", "5"))


def realtime():
    """The command prefix that runs a helper of the suite's at real-time priority, as a
    desktop's sound server and its clients get it, where this user may: chrt."""
    if shutil.which("chrt") and subprocess.run(["chrt", "-f", "10", "true"],
                                               capture_output=True).returncode == 0:
        return ["chrt", "-f", "10"]
    return []


class PulseAudio(SoundServer):
    kind = "pulseaudio"

    def prepare(self):
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.runtime, "native")

    def start(self):
        path = os.path.join(self.runtime, "native")
        script = os.path.join(self.root, "server.pa")
        with open(script, "w") as f:
            f.write("load-module module-null-sink sink_name=%s rate=%d\n" % (SINK, RATE))
            f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                    % path)
            f.write("set-default-sink %s\n" % SINK)
        self.spawn("pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1")

    def asoundrc(self):
        return "pcm.!default { type pulse }\nctl.!default { type pulse }\n"


# WirePlumber's bluetooth monitor loads its logind module, which makes WirePlumber quit at
# start-up where systemd-logind does not run (a container, a chroot, a CI runner), and
# PipeWire then links no stream. A headless server needs neither: both are turned off, in
# WirePlumber 0.4's Lua settings (Debian 12) and in 0.5's (Debian 13 on).
WIREPLUMBER_04 = ("bluetooth.lua.d/80-headless.lua", "bluez_monitor.enabled = false\n")
WIREPLUMBER_05 = ("wireplumber.conf.d/80-headless.conf", """wireplumber.profiles = {
  main = {
    monitor.bluez = disabled
    monitor.bluez-midi = disabled
    support.logind = disabled
  }
}
""")


class PipeWire(SoundServer):
    kind = "pipewire"

    def __init__(self, plugins=None, begin=True):
        """`plugins`: the directory of pipewire-alsa's ALSA modules (pipewire_alsa_plugin()),
        for a game that reaches the server through ALSA (asoundrc())."""
        self.plugins = plugins
        self.bus = None
        super().__init__(begin)

    def prepare(self):
        for name, text in (WIREPLUMBER_04, WIREPLUMBER_05):
            path = os.path.join(self.root, ".config", "wireplumber", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.runtime, "pulse", "native")

    def sound_procs(self):
        # The session bus is the desktop's, not the sound server's: it outlives a crash.
        return [p for p in self.procs if p is not self.bus]

    def start(self):
        bus = os.path.join(self.runtime, "bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        if self.bus is None:
            self.bus = self.spawn("dbus-daemon", "--session", "--nofork",
                                  "--address=unix:path=" + bus)
            wait_for(lambda: os.path.exists(bus), "the session bus")
        self.spawn("pipewire")
        # Answering, not only there: a killed server's socket stays behind (so does a test's
        # stand-in for one), and WirePlumber, which tries once, would quit on it.
        wait_for(lambda: answers(os.path.join(self.runtime, "pipewire-0")), "pipewire")
        self.spawn("wireplumber")
        self.spawn("pipewire-pulse")

    def after_start(self):
        loaded = self.pactl("load-module", "module-null-sink", "sink_name=" + SINK,
                            "rate=%d" % RATE)
        if loaded.returncode != 0:
            raise RuntimeError("no null sink: " + loaded.stderr)
        self.pactl("set-default-sink", SINK)

    def game_env(self):
        return {"XDG_RUNTIME_DIR": self.runtime}

    def asoundrc(self):
        lib = os.path.join(self.plugins, "libasound_module_%s_pipewire.so")
        return ('pcm_type.pipewire { lib "%s" }\nctl_type.pipewire { lib "%s" }\n'
                'pcm.!default { type pipewire playback_node "-1" capture_node "-1" }\n'
                'ctl.!default { type pipewire }\n' % (lib % "pcm", lib % "ctl"))


def answers(path):
    """Whether a server listens on the Unix socket at `path`."""
    with socket.socket(socket.AF_UNIX) as s:
        try:
            s.connect(path)
            return True
        except OSError:
            return False


class Unanswering:
    """A Unix socket at `path` that takes every connection and never says a word, as a stopped
    sound server's does (its queue still takes connections) or a hung system bus's. Each
    connection's CLOCK_MONOTONIC times, taken and closed by the other side, are kept, and
    whether the other side said anything (a client's library does; a look whether anybody
    listens does not)."""

    def __init__(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.path = path
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(path)
        self.listener.listen(16)
        self.times = []  # [taken, closed or None (ns), said anything]
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        open_ones = {}
        while not self.stopping:
            ready, _, _ = select.select([self.listener] + list(open_ones), [], [], 0.05)
            now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            for each in ready:
                if each is self.listener:
                    connection, _ = self.listener.accept()
                    with self.lock:
                        open_ones[connection] = len(self.times)
                        self.times.append([now, None, False])
                    continue
                said = each.recv(4096)
                with self.lock:
                    if said:
                        self.times[open_ones[each]][2] = True
                    else:
                        self.times[open_ones.pop(each)][1] = now
                if not said:
                    each.close()
        for each in open_ones:
            each.close()

    def connections(self):
        """[(taken, closed or None)] of the connections that said something, in the order
        taken."""
        with self.lock:
            return [(taken, closed) for taken, closed, said in self.times if said]

    def stop(self):
        self.stopping = True
        self.thread.join(timeout=5)
        self.listener.close()


def available(kind):
    """Whether this machine has what the server needs."""
    needs = {"pulseaudio": ("pulseaudio", "pactl", "parec"),
             "pipewire": ("pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl",
                          "parec")}[kind]
    return all(shutil.which(n) for n in needs)


def start(kind, alsa=False, begin=True):
    """A server of `kind` ("pipewire" or "pulseaudio") of the caller's own, with the ALSA plugin
    that leads ALSA's default device to it where `alsa`; or the reason there is none. Not yet
    started where `begin` is false (SoundServer.begin())."""
    if not available(kind):
        return "%s is not installed (tools/deps.sh --test installs it)" % kind
    try:
        if kind == "pulseaudio":
            return PulseAudio(begin)
        plugins = pipewire_alsa_plugin()
        if alsa and not plugins:
            return "pipewire-alsa's plugin is not unpacked (tools/deps.sh --test does that)"
        return PipeWire(plugins, begin)
    except RuntimeError as e:
        return "%s did not start: %s" % (kind, e)


class Recorder:
    """parec of a server's null sink, read into memory with every read timed in
    CLOCK_MONOTONIC, the clock of the game's play_sample log (tests/support/sound_probe.cpp).
    Just after a server's (re)start its sink's monitor may not take a recorder yet: parec then
    ends, or waits without a frame; settle() awaits the first frames, starting parec again
    meanwhile."""

    # How long a parec that brings no frame is given before it is started again.
    RESTART_AFTER = 5.0

    def __init__(self, server, sink=SINK):
        self.server, self.sink = server, sink
        self.data = bytearray()
        self.offsets = []  # (frames read so far, read time - their length), ns
        self.lock = threading.Lock()
        self.starts = 0
        self.begin()

    def begin(self):
        self.proc = self.server.record(subprocess.PIPE, self.sink)
        self.launched = time.monotonic()
        self.starts += 1
        self.thread = threading.Thread(target=self.read, args=(self.proc,), daemon=True)
        self.thread.start()

    def read(self, proc):
        fd = proc.stdout.fileno()
        first = None
        while True:
            chunk = os.read(fd, 4096)
            now = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            if not chunk:
                return
            first = first or now
            with self.lock:
                self.data += chunk
                frames = len(self.data) // 4
                # A recording starts with a burst of what the server held: the reads of its
                # first second do not tell when their frames left the sink.
                if now - first > 1_000_000_000:
                    self.offsets.append((frames, now - frames * 1_000_000_000 // RATE))

    def await_start(self, timeout=20.0):
        """Waits for the recording's first frames, parec started again where it ended or
        brought none for RESTART_AFTER seconds (stretched on a busy machine)."""
        def flowing():
            with self.lock:
                if self.data:
                    return True
            if self.proc.poll() is not None or \
                    time.monotonic() - self.launched > gamerun.stretched(self.RESTART_AFTER):
                self.stop()
                self.begin()
            return False

        def seen():
            return "parec of %s started %d times, the last %s" % (
                self.sink, self.starts, "running" if self.proc.poll() is None
                else "ended with status %s" % self.proc.returncode)
        gamerun.wait_for(flowing, "the recorder's first frames", timeout, pause=0.1,
                         seen=seen)

    def settle(self, seconds=3.0):
        """Waits until the recording has run for `seconds`: a desktop's server has run long
        before a game starts, and just started, PulseAudio took the first sound some 330 ms
        late (and the next ones on time)."""
        self.await_start()
        started = time.monotonic()
        wait_for(lambda: time.monotonic() - started >= seconds and self.offsets,
                 "the recording", timeout=seconds + 15)

    def snapshot(self):
        """The signed stereo samples recorded so far, and the reads' offsets."""
        with self.lock:
            data, offsets = bytes(self.data[:len(self.data) // 4 * 4]), list(self.offsets)
        samples = array.array("h")
        samples.frombytes(data)
        return samples, offsets

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()
        self.thread.join(timeout=5)
        self.proc.stdout.close()


# What a recording's clock may wander without a loss: the reads' own lateness.
WANDER_NS = 1_000_000


def lost_frames(offsets, began, ended, window=1.5e9):
    """How many frames a recording lost between two moments (CLOCK_MONOTONIC ns), as far as
    the reads around them tell: the sink's clock is the machine's, so every frame lost moves
    all the later reads' offsets on by its length. 0 where nothing was lost or the reads do
    not tell."""
    def lowest(reads):
        reads = sorted(reads)
        return reads[len(reads) // 20] if reads else None

    def read_at(frames, offset):
        return offset + frames * 1_000_000_000 // RATE
    before = lowest(o for f, o in offsets if began - window <= read_at(f, o) < began)
    after = lowest(o for f, o in offsets if ended < read_at(f, o) <= ended + window)
    if before is None or after is None or after - before <= WANDER_NS:
        return 0
    return (after - before) * RATE // 1_000_000_000


def clock_near(offsets, t, window=1.5e9):
    """When frame 0 of the recording left the sink, as the reads within `window` ns after time
    `t` tell it, or None. Every read comes after the frames it brings left the sink, so the
    earliest offsets are the closest; the lowest twentieth is taken, so that one odd read does
    not set it, and afresh for each moment, as a busy machine may make the recording lose
    frames, which shifts the offsets later: only the reads after `t` have every loss before
    it counted, where one before it would put `t`'s frames too far on, into a sound begun."""
    near = sorted(o for f, o in offsets if 0 <= o + f * 1_000_000_000 // RATE - t < window)
    return near[len(near) // 20] if near else None
