# SPDX-License-Identifier: MIT
"""Sound latency through a desktop's sound server: from the game's play_sample call to the
sample's first frame reaching the server's null sink, over a run of real play (the space bar
held, so the ball is served again each time it leaves), with the game's ALSA underruns
counted. Run by bench/run.py, or alone for one server and setting:

    sound_latency.py GAME PROBE DATA CACHE {pulseaudio|pipewire} SECONDS [busy]

How it measures. sound_probe.so, preloaded into the game, logs each play_sample call's
CLOCK_MONOTONIC time and counts the writes of Allegro's ALSA driver that fail for an underrun.
parec records the null sink's monitor; each read of its output is timed in the same clock,
so that frame i of the recording left the sink at T + i / 44100, T being among the smallest
of (read time - frames read so far / 44100): every read comes after its frames left the sink,
the earliest ones within moments of it (the typical delay, the recording's own latency, is
reported beside the figures and is not part of them). A sound's onset is its first loud frame after the call,
counted only where the recording was quiet just before the call, so that one sound's tail is
never taken for the next one's start."""

import array
import json
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import gamerun  # noqa: E402
import soundserver  # noqa: E402

RATE = soundserver.RATE
LOUD = 600  # of 32767: the quietest start of a beep is far above the null sink's silence
QUIET_BEFORE = 0.030  # seconds of silence wanted before a call for its onset to count


def buffer_latency_usec(text):
    """The game's stream's buffer latency in pactl's listing of sink inputs, in µs, or None
    where the server reports none (PipeWire's ALSA clients are not among its pulse streams)."""
    for line in text.splitlines():
        if line.strip().startswith("Buffer Latency:"):
            return int(line.split()[-2])
    return None


def measure(kind, game, probe, data, cache, seconds, busy):
    if kind == "pipewire":
        plugins = soundserver.pipewire_alsa_plugin(cache)
        if not plugins:
            return {"error": "pipewire-alsa's plugin is not unpacked: run tools/deps.sh --test"}
        server = soundserver.PipeWire(plugins)
    else:
        server = soundserver.PulseAudio()
    box = gamerun.Sandbox(data, asoundrc=server.asoundrc())
    log = os.path.join(box.root, "sound.log")
    env = box.env(dict(server.game_env(), LD_PRELOAD=probe, BRELLICOURT_SOUND_LOG=log))
    recorder = soundserver.Recorder(server)
    loader = subprocess.Popen(["sh", "-c", "while :; do :; done"]) if busy else None
    proc = subprocess.Popen([game], cwd=box.cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    buffer_latency = []
    try:
        soundserver.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^Brellicourt$"], capture_output=True).returncode == 0,
            "the game's window")
        subprocess.run(["xdotool", "keydown", "space"], check=True)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            time.sleep(1)
            buf = buffer_latency_usec(server.sink_inputs())
            if buf:
                buffer_latency.append(buf)
    finally:
        subprocess.run(["xdotool", "keyup", "space"])
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        if loader:
            loader.kill()
            loader.wait()
        recorder.stop()
        server.stop()
    calls, underruns = [], None
    with open(log) as f:
        for line in f:
            parts = line.split()
            if parts[0] == "play":
                calls.append(int(parts[1]))
            elif parts[0] == "underruns":
                underruns = int(parts[1])
    box.close()

    samples = array.array("h")
    samples.frombytes(bytes(recorder.data[:len(recorder.data) // 4 * 4]))
    loud = [max(abs(samples[2 * i]), abs(samples[2 * i + 1])) > LOUD
            for i in range(len(samples) // 2)]
    # Every read comes after the frames it brings left the sink, so the earliest offsets are
    # the closest to when those frames did; the typical one is later by the recording's own
    # latency, reported as such. The clock is set afresh around each sound, from the reads
    # of the 3 s about it (a busy machine may make the recording lose frames, which shifts
    # the offsets), and from their lowest twentieth, so that one odd read does not set it.
    # The first second is left out: a recording starts with a burst of what the server held.
    reads = recorder.offsets[len(recorder.offsets) // max(1, int(seconds)):]
    delays = []

    def start_near(t):
        start = soundserver.clock_near(reads, t)
        if start is not None:
            near = [o for f, o in reads if abs(o + f * 1_000_000_000 // RATE - t) < 1.5e9]
            delays.append(statistics.median(near) - start)
        return start

    found = []
    for call in calls:
        start = start_near(call)
        if start is None:
            continue

        def frame_at(t):
            return int((t - start) * RATE // 1_000_000_000)

        at = frame_at(call)
        before = frame_at(call - QUIET_BEFORE * 1e9)
        if before < 0 or at + RATE // 2 >= len(loud) or any(loud[before:at + 1]):
            continue
        onset = next((i for i in range(at, at + RATE // 2) if loud[i]), None)
        if onset is not None:
            found.append((start + onset * 1_000_000_000 / RATE - call) / 1e6)
    if not found:
        return {"error": "no sound onset found", "calls": len(calls), "underruns": underruns}
    return {"median_ms": statistics.median(found), "worst_ms": max(found), "sounds": len(found),
            "calls": len(calls), "underruns": underruns,
            "record_latency_ms": statistics.median(delays) / 1e6,
            "buffer_latency_ms": statistics.median(buffer_latency) / 1000 if buffer_latency
            else None}


if __name__ == "__main__":
    game, probe, data, cache, kind, seconds = sys.argv[1:7]
    busy = len(sys.argv) > 7 and sys.argv[7] == "busy"
    print(json.dumps(measure(kind, os.path.abspath(game), os.path.abspath(probe),
                             os.path.abspath(data), os.path.abspath(cache), float(seconds),
                             busy)))
