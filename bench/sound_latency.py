# SPDX-License-Identifier: MIT
"""Sound through a desktop's sound server, sound by sound, over a run of real play (the space
bar held, so the ball is served again each time it leaves): how late each sound reaches the
server's null sink after the game's play_sample call, and how many sounds come cut short or
holed by digital silence, for the game's own driver or for Allegro's ALSA driver (asked for
with `digi_card = ALSA` in allegro.cfg) through the server's ALSA plugin. Run by bench/run.py,
or alone:

    sound_latency.py GAME PROBE DATA {pulseaudio|pipewire} {game|alsa} SECONDS [busy]

How it measures. sound_probe.so, preloaded into the game, logs each play_sample call's
CLOCK_MONOTONIC time (and counts the ALSA driver's underruns). parec records the sink's
monitor, each read timed in the same clock, and tests/support/soundanalysis.py finds each
call's sound in the recording (heard_after_calls: its onset, and its holes of digital
silence). The recording's own latency (a few ms) is not taken off the figures."""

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
import soundanalysis  # noqa: E402
import soundserver  # noqa: E402


def measure(kind, route, game, probe, data, seconds, busy):
    server = soundserver.start(kind, alsa=route == "alsa")
    if isinstance(server, str):
        return {"error": server}
    box = gamerun.Sandbox(data, asoundrc=server.asoundrc() if route == "alsa" else None)
    log = os.path.join(box.root, "sound.log")
    extra = dict(server.game_env(), LD_PRELOAD=probe, BRELLICOURT_SOUND_LOG=log)
    if route == "alsa":
        game = box.game_copy(game, "digi_card = ALSA")
    recorder = soundserver.Recorder(server)
    recorder.settle()
    loader = subprocess.Popen(["sh", "-c", "while :; do :; done"]) if busy else None
    proc = subprocess.Popen([game], cwd=box.cwd, env=box.env(extra), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        soundserver.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^Brellicourt$"], capture_output=True).returncode == 0,
            "the game's window")
        subprocess.run(["xdotool", "keydown", "space"], check=True)
        time.sleep(seconds)
        heard = soundanalysis.heard_after_calls(recorder, log)
    finally:
        subprocess.run(["xdotool", "keyup", "space"])
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        if loader:
            loader.kill()
            loader.wait()
        recorder.stop()
        server.stop()
    calls = soundanalysis.play_calls(log)
    underruns = None
    with open(log) as f:
        for line in f:
            if line.startswith("underruns "):
                underruns = int(line.split()[1])
    box.close()
    if not heard:
        return {"error": "no sound found", "calls": len(calls)}
    latencies = [s.latency_ms for s in heard]
    return {"median_ms": statistics.median(latencies), "worst_ms": max(latencies),
            "sounds": len(heard), "calls": len(calls),
            "holed": sum(1 for s in heard if not s.whole()), "underruns": underruns}


if __name__ == "__main__":
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    game, probe, data, kind, route, seconds = sys.argv[1:7]
    print(json.dumps(measure(kind, route, os.path.abspath(game), os.path.abspath(probe),
                             os.path.abspath(data), float(seconds), sys.argv[7:8] == ["busy"])))
