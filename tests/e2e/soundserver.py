# SPDX-License-Identifier: MIT
"""A desktop's sound server run headless for one test or benchmark, in a runtime directory of
its own, with a null sink as the default one, and the ALSA configuration that makes a game's
ALSA default device reach it: PulseAudio through ALSA's pulse plugin (libasound2-plugins),
or PipeWire through its own ALSA plugin as the pipewire-alsa package sets it up on a Debian 12
GNOME desktop. Nothing machine-wide is changed: the plugin of pipewire-alsa is taken from the
package without installing it, and each run's HOME holds its own .asoundrc."""

import os
import shutil
import subprocess
import tempfile
import time

SINK = "brellicourt_sink"
RATE = 44100


def wait_for(condition, what, timeout=15.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("gave up waiting for " + what)
        time.sleep(0.05)


def pipewire_alsa_plugin(cache):
    """The directory of pipewire-alsa's ALSA modules, unpacked from the package into `cache`
    (downloaded once from the Debian archive); None where it cannot be had."""
    plugins = os.path.join(cache, "usr", "lib", "x86_64-linux-gnu", "alsa-lib")
    if os.path.exists(os.path.join(plugins, "libasound_module_pcm_pipewire.so")):
        return plugins
    os.makedirs(cache, exist_ok=True)
    try:
        got = subprocess.run(["apt-get", "download", "pipewire-alsa"], cwd=cache,
                             capture_output=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return None
    debs = [f for f in os.listdir(cache) if f.startswith("pipewire-alsa_") and f.endswith(".deb")]
    if got.returncode != 0 or not debs:
        return None
    subprocess.run(["dpkg-deb", "-x", os.path.join(cache, debs[0]), cache], check=True)
    return plugins if os.path.isdir(plugins) else None


class SoundServer:
    """Starts with the server; stop() ends it and removes its runtime directory."""

    kind = None

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="brellicourt-%s-" % self.kind)
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.procs = []
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.root)
        self.env.pop("PULSE_SERVER", None)
        try:
            self.start()
            wait_for(lambda: self.pactl("info").returncode == 0, "the %s server" % self.kind)
            self.after_start()
        except Exception:
            self.stop()
            raise

    def spawn(self, *command):
        with open(os.path.join(self.root, os.path.basename(command[0]) + ".log"), "w") as log:
            self.procs.append(subprocess.Popen(list(command), env=self.env, stdout=log,
                                               stderr=subprocess.STDOUT))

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
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def sink_inputs(self):
        """The `pactl list sink-inputs` text."""
        return self.pactl("list", "sink-inputs").stdout

    def record(self, out):
        """parec of the null sink's monitor, raw 16-bit stereo at 44.1 kHz with a small
        latency of its own, to `out` (a file path, or subprocess.PIPE); returns the process."""
        command = ["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le", "--channels=2",
                   "--rate=%d" % RATE, "--latency-msec=5"]
        if out is subprocess.PIPE:
            return subprocess.Popen(command, env=self.env, stdout=out)
        with open(out, "wb") as f:
            return subprocess.Popen(command, env=self.env, stdout=f)


class PulseAudio(SoundServer):
    kind = "pulseaudio"

    def start(self):
        socket = os.path.join(self.runtime, "native")
        self.env["PULSE_SERVER"] = "unix:" + socket
        script = os.path.join(self.root, "server.pa")
        with open(script, "w") as f:
            f.write("load-module module-null-sink sink_name=%s rate=%d\n" % (SINK, RATE))
            f.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                    % socket)
            f.write("set-default-sink %s\n" % SINK)
        self.spawn("pulseaudio", "-n", "-F", script, "--daemonize=no", "--exit-idle-time=-1",
                   "--disable-shm=yes")

    def asoundrc(self):
        return "pcm.!default { type pulse }\nctl.!default { type pulse }\n"


class PipeWire(SoundServer):
    kind = "pipewire"
    plugins = None  # set by the caller: pipewire_alsa_plugin()

    def start(self):
        bus = os.path.join(self.runtime, "bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.runtime, "pulse", "native")
        self.spawn("dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus)
        wait_for(lambda: os.path.exists(bus), "the session bus")
        self.spawn("pipewire")
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), "pipewire")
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


def available(kind):
    """Whether this machine has what the server needs."""
    needs = {"pulseaudio": ("pulseaudio", "pactl", "parec"),
             "pipewire": ("pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl",
                          "parec")}[kind]
    return all(shutil.which(n) for n in needs)
