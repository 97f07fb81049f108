# SPDX-License-Identifier: MIT
"""Sound through a desktop's sound server, sound by sound, over a run of real play (the space
bar held, so the ball is served again each time it leaves): how late each sound reaches the
server's null sink after the game's play_sample call, and how many sounds come cut short or
holed by digital silence, for the game's own driver or for Allegro's ALSA driver (asked for
with `digi_card = ALSA` in allegro.cfg) through the server's ALSA plugin. Run by bench/run.py,
or alone:

    sound_latency.py GAME PROBE DATA {pulseaudio|pipewire} {game|alsa} SECONDS [busy]
    sound_latency.py --wine PROBED_EXE {alsa|pulse} {game|DXA|AXA} SECONDS [busy|all]
    sound_latency.py --restart GAME PROBE DATA {pulseaudio|pipewire} RESTARTS
    sound_latency.py --exit GAME DATA {pulseaudio|pipewire} {game|alsa} RUNS
    sound_latency.py --holes GAME PROBE DATA {pulseaudio|pipewire} SECONDS
    sound_latency.py --stuck GAME PROBE DATA RUNS

How it measures. sound_probe.so, preloaded into the game, logs each play_sample call's
CLOCK_MONOTONIC time (and counts the ALSA driver's underruns). parec records the sink's
monitor, each read timed in the same clock, and tests/support/soundanalysis.py finds each
call's sound in the recording (heard_after_calls: its onset, and its holes of digital
silence). The recording's own latency (a few ms) is not taken off the figures.

Under Wine (--wine), the Windows game is a build of its own (brellicourt_probed.exe, with
tests/support/sound_probe_windows.cpp), in a Wine prefix like the suite's, whose audio goes
through Wine's ALSA driver (and ALSA's pulse plugin) or Wine's PulseAudio driver to a
PulseAudio server; the game's own driver, or Allegro's DXA or AXA (asked for by digi_card).
Its times are QueryPerformanceCounter's, Wine 8's CLOCK_MONOTONIC_RAW, moved onto
CLOCK_MONOTONIC by the two clocks' difference as the run ends.

With --restart, the server is killed mid-game (SIGKILL, its sockets left) and started again a
second later at the same place, RESTARTS times: each time, how long from the new server
answering (pactl info) to the game's stream playing on it again (pactl list sink-inputs, asked
every 10 ms), and whether the game's first sound once a recording of the new server runs is
heard there, whole; and the longest time between two frames shown in the second before each
kill, while no server runs, and while the new one starts (its processes then take much of the
machine), the probe keeping each frame's time (BRELLICOURT_FRAME_LOG).

With --holes, the game's own driver plays for SECONDS with a spinner on every core and a build
of the game's sources beside (g++ over and over): how many of its sounds come holed or cut,
and whose each hole is: the game's (its driver reported its stream ran dry then,
BRELLICOURT_SOUND_REPORT), the recording's (it lost frames then), or nobody's the suite can
see (the server's).

With --stuck, nobody answers: the time from the game's start to its first frame shown, median
of RUNS, with no server at all, with both servers' sockets taking connections and never
answering (a stopped or hung server), and with a PulseAudio server but a system bus that
never answers (the game not allowed real-time priority by itself, so that it asks the bus);
and the processor time the game's threads but its main one take over 10 s of play while no
server answers: sockets that refuse (a crashed server's), sockets that never answer, and none
(where the driver declines, and its keeper never runs).

With --exit, the server is stopped (SIGSTOP) a second into a game, and the time from Esc
pressed half a second later to the game's process ended is measured, RUNS times, each with a
server of its own."""

import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import gamerun  # noqa: E402
import soundanalysis  # noqa: E402
import soundserver  # noqa: E402


def busy_core():
    return subprocess.Popen(["sh", "-c", "while :; do :; done"])


def summary(heard, calls, underruns=None):
    if not heard:
        return {"error": "no sound found", "calls": len(calls)}
    latencies = [s.latency_ms for s in heard]
    return {"median_ms": statistics.median(latencies), "worst_ms": max(latencies),
            "sounds": len(heard), "calls": len(calls),
            "holed": sum(1 for s in heard if not s.crowded and not s.whole()),
            "crowded": sum(1 for s in heard if s.crowded), "underruns": underruns}


def start_game(box, binary, extra):
    """The game in its sandbox, its output let go: nobody reads it while it plays."""
    return subprocess.Popen([binary], cwd=box.cwd, env=box.env(extra), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def play_serving(box, game, extra, recorder, log, seconds):
    """The game started in its sandbox and played for `seconds` with the space bar held, so
    that a ball is served again each time one leaves: the sounds of its calls heard meanwhile.
    The game is ended (SIGTERM) whatever happens."""
    proc = start_game(box, game, extra)
    try:
        soundserver.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^Brellicourt$"], capture_output=True).returncode == 0,
            "the game's window")
        subprocess.run(["xdotool", "keydown", "space"], check=True)
        time.sleep(seconds)
        return soundanalysis.heard_after_calls(recorder, log)
    finally:
        subprocess.run(["xdotool", "keyup", "space"])
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)


def largest_gap_ms(frames, start, end):
    """The longest time between two frames shown within [start, end] (ns), in ms."""
    inside = [t for t in frames if start <= t <= end]
    return max((b - a for a, b in zip(inside, inside[1:])), default=0) / 1e6


def measure_restart(kind, game, probe, data, restarts):
    server = soundserver.start(kind)
    if isinstance(server, str):
        return {"error": server}
    box = gamerun.Sandbox(data)
    log = os.path.join(box.root, "sound.log")
    frame_log = os.path.join(box.root, "frames.log")
    extra = dict(server.game_env(), LD_PRELOAD=probe, BRELLICOURT_SOUND_LOG=log,
                 BRELLICOURT_FRAME_LOG=frame_log)
    proc = start_game(box, game, extra)
    back_ms, heard_whole = [], 0
    # Each outage (ns): the kill, the new server started, the game's stream on it.
    outages = []
    try:
        soundserver.wait_for(lambda: "Brellicourt" in server.sink_inputs(), "the game's stream")
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Brellicourt$"],
                       capture_output=True, timeout=30)
        subprocess.run(["xdotool", "keydown", "space"], check=True)
        for _ in range(restarts):
            killed = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            server.kill()
            time.sleep(1.0)
            began = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            server.begin()
            ready = time.monotonic()
            gamerun.wait_for(lambda: "Brellicourt" in server.sink_inputs(),
                             "the game's stream on the new server", timeout=10, pause=0.01)
            back_ms.append((time.monotonic() - ready) * 1000)
            outages.append((killed, began, time.clock_gettime_ns(time.CLOCK_MONOTONIC)))
            recorder = soundserver.Recorder(server)
            recorder.settle(1.5)
            since = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
            try:
                heard = gamerun.wait_for(
                    lambda: soundanalysis.heard_after_calls(recorder, log, since),
                    "a sound on the new server", timeout=10, error=RuntimeError)
                heard_whole += 1 if heard[0].whole() else 0
            except RuntimeError:
                pass
            finally:
                recorder.stop()
    finally:
        subprocess.run(["xdotool", "keyup", "space"])
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
        server.stop()
        with open(frame_log) as f:
            frames = [int(line) for line in f]
        box.close()
    return {"median_ms": statistics.median(back_ms), "worst_ms": max(back_ms),
            "restarts": restarts, "heard_whole": heard_whole,
            "gap_before_ms": max(largest_gap_ms(frames, k - 10**9, k) for k, _, _ in outages),
            "gap_without_server_ms": max(largest_gap_ms(frames, k, b) for k, b, _ in outages),
            "gap_server_starting_ms": max(largest_gap_ms(frames, b, e) for _, b, e in outages)}


def machine_busy():
    """A spinner on every core and a build of the game's sources over and over beside them:
    the processes, for the caller to end."""
    sources = os.path.join(HERE, "..", "src")
    build = ("while :; do for f in %s/*.cpp; do g++ -std=c++17 -O2 -I%s -I%s/platform "
             "-I%s/sound $(pkg-config --cflags allegro) -c \"$f\" -o /dev/null; done; done"
             % (sources, sources, sources, sources))
    return [busy_core() for _ in range(os.cpu_count() or 1)] + \
        [subprocess.Popen(["sh", "-c", build], stderr=subprocess.DEVNULL)]


def end_builds():
    """The compilers machine_busy()'s build left running as it was ended."""
    subprocess.run(["pkill", "-f", "g\\+\\+ -std=c\\+\\+17 -O2"], capture_output=True)


def measure_holes(kind, game, probe, data, seconds):
    server = soundserver.start(kind)
    if isinstance(server, str):
        return {"error": server}
    box = gamerun.Sandbox(data)
    log = os.path.join(box.root, "sound.log")
    report = os.path.join(box.root, "underruns.log")
    extra = dict(server.game_env(), LD_PRELOAD=probe, BRELLICOURT_SOUND_LOG=log,
                 BRELLICOURT_SOUND_REPORT=report)
    recorder = soundserver.Recorder(server)
    recorder.settle()
    loaders = machine_busy()
    try:
        heard = play_serving(box, game, extra, recorder, log, seconds)
    finally:
        for loader in loaders:
            loader.kill()
            loader.wait()
        end_builds()
        underruns = soundanalysis.game_underruns(report)
        late = soundanalysis.server_late(report)
        # A sound played while another, or its tail, still sounds cannot be told whole from it.
        holed = [s for s in heard if not s.crowded and not s.whole()]
        whose = [soundanalysis.whose_hole(s, underruns, recorder, late) for s in holed]
        lost = [soundserver.lost_frames(recorder.snapshot()[1], *s.span) for s in holed]
        recorder.stop()
        server.stop()
    box.close()
    first = heard[0].span[0] if heard else 0
    return {"sounds": len(heard), "holed": len(holed),
            "crowded": sum(1 for s in heard if s.crowded), "game": whose.count("game"), "server": whose.count("server"),
            "recorder": whose.count("recorder"), "unexplained": whose.count(None),
            "underruns": len(underruns), "late": len(late),
            "underruns_while_playing": sum(1 for t in underruns if t >= first),
            "holes": [repr(s) for s in holed], "lost": lost}


def first_frame_ms(box, game, extra, launcher=()):
    """From the game's start to its first frame shown (the probe's frame log), in ms."""
    frames = os.path.join(box.root, "frames.log")
    extra = dict(extra, BRELLICOURT_FRAME_LOG=frames)
    started = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    proc = subprocess.Popen(list(launcher) + [game], cwd=box.cwd, env=box.env(extra),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Brellicourt$"],
                       capture_output=True, timeout=30)
        time.sleep(0.5)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)
    with open(frames) as f:
        return (int(f.readline()) - started) / 1e6


def keeper_cpu_percent(box, game, extra, seconds=10):
    """The same for the sound driver's keeper alone: the game's thread that is neither its
    main one nor Allegro's, over `seconds` after the first two."""
    proc = start_game(box, game, extra)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--name", "^Brellicourt$"],
                       capture_output=True, timeout=30)
        time.sleep(2)

        def per_thread():
            # The time each thread ran, in ns (schedstat's first field).
            found = {}
            for tid in os.listdir("/proc/%d/task" % proc.pid):
                with open("/proc/%d/task/%s/schedstat" % (proc.pid, tid)) as f:
                    found[tid] = int(f.read().split()[0]) / 1e9
            return found
        before = per_thread()
        time.sleep(seconds)
        after = per_thread()
        # The main thread draws without pause; every other thread is small beside it.
        spent = sorted((after[t] - before.get(t, 0) for t in after), reverse=True)
        return sum(spent[1:]) * 100 / seconds
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=30)


def measure_stuck(game, probe, data, runs):
    root = tempfile.mkdtemp(prefix="brellicourt-stuck-")
    dead, stuck = os.path.join(root, "dead"), os.path.join(root, "stuck")
    listeners = []
    for name in ("pipewire-0", "pulse/native"):
        os.makedirs(os.path.dirname(os.path.join(dead, name)), exist_ok=True)
        refusing = socket.socket(socket.AF_UNIX)
        refusing.bind(os.path.join(dead, name))
        listeners.append(refusing)
        listeners.append(soundserver.Unanswering(os.path.join(stuck, name)))
    bus = soundserver.Unanswering(os.path.join(root, "bus", "system_bus_socket"))
    server = soundserver.start("pulseaudio")
    # As a player's session has it: no real-time priority of the game's own, so it asks the bus.
    unprivileged = ["prlimit", "--rtprio=0", "setpriv", "--inh-caps=-sys_nice",
                    "--bounding-set=-sys_nice", "--"]
    result = {}
    try:
        # Each started the same way, as a player's session starts it.
        cases = [("none", {"XDG_RUNTIME_DIR": os.path.join(root, "empty")}),
                 ("stuck server", {"XDG_RUNTIME_DIR": stuck}),
                 ("stuck bus", dict(server.game_env(), DBUS_SYSTEM_BUS_ADDRESS="unix:path=" +
                                    bus.path))]
        os.makedirs(os.path.join(root, "empty"))
        for name, env in cases:
            times = []
            for _ in range(runs):
                box = gamerun.Sandbox(data)
                try:
                    times.append(first_frame_ms(box, game, dict(env, LD_PRELOAD=probe),
                                                unprivileged))
                finally:
                    box.close()
            result["first frame, " + name] = {"median_ms": statistics.median(times),
                                              "worst_ms": max(times)}
        for name, folder in (("refusing sockets", dead), ("unanswering sockets", stuck),
                             ("no sockets", os.path.join(root, "empty"))):
            box = gamerun.Sandbox(data)
            try:
                result["sound driver's cpu, " + name] = {
                    "keeper_percent": keeper_cpu_percent(box, game, {"XDG_RUNTIME_DIR": folder})}
            finally:
                box.close()
    finally:
        for each in listeners + [bus]:
            if isinstance(each, socket.socket):
                each.close()
            else:
                each.stop()
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    return result


def measure_exit(kind, route, game, data, runs):
    """How long the game takes to end after Esc while its sound server is stopped (SIGSTOP),
    by the game's driver or by Allegro's ALSA driver through the server's plugin, RUNS
    times."""
    times = []
    for _ in range(runs):
        server = soundserver.start(kind, alsa=route == "alsa")
        if isinstance(server, str):
            return {"error": server}
        box = gamerun.Sandbox(data, asoundrc=server.asoundrc() if route == "alsa" else None)
        binary = box.game_copy(game, "digi_card = ALSA") if route == "alsa" else game
        proc = start_game(box, binary, server.game_env())
        try:
            subprocess.run(["xdotool", "search", "--sync", "--name", "^Brellicourt$"],
                           capture_output=True, timeout=30)
            time.sleep(1.0)
            server.signal(signal.SIGSTOP)
            time.sleep(0.5)
            pressed = time.monotonic()
            subprocess.run(["xdotool", "keydown", "Escape"], check=True)
            proc.wait(timeout=30)
            times.append((time.monotonic() - pressed) * 1000)
        finally:
            subprocess.run(["xdotool", "keyup", "Escape"])
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            server.signal(signal.SIGCONT)
            server.stop()
            box.close()
    return {"median_ms": statistics.median(times), "worst_ms": max(times), "runs": runs}


def measure_wine(wine_driver, digi, probed, seconds, busy):
    """The Windows game under Wine, through Wine's `wine_driver` (alsa or pulse), by the
    game's own driver (`digi` game) or by Allegro's `digi` driver (DXA, AXA)."""
    import winerun

    server = soundserver.start("pulseaudio", alsa=wine_driver == "alsa")
    if isinstance(server, str):
        return {"error": server}
    recorder = soundserver.Recorder(server)
    recorder.settle()
    log_dir = tempfile.mkdtemp(prefix="brellicourt-bench-")
    log = os.path.join(log_dir, "sound.log")
    report = os.path.join(log_dir, "underruns.log")
    game = None
    loaders = machine_busy() if busy == "all" else [busy_core()] if busy else []
    try:
        game = winerun.WineGame(
            asoundrc=server.asoundrc() if wine_driver == "alsa" else None,
            extra_env=dict(server.game_env(), BRELLICOURT_SOUND_LOG="Z:" + log,
                           BRELLICOURT_SOUND_REPORT="Z:" + report),
            registry=[("HKCU\\Software\\Wine\\Drivers", "Audio", wine_driver)],
            binary=probed, sound_setting=None if digi == "game" else "digi_card = " + digi)
        game.wait_window()
        game.key_down("space")
        time.sleep(seconds)
        game.key_up("space")
        # The probe's clock, QueryPerformanceCounter, is CLOCK_MONOTONIC_RAW under Wine 8.
        shift = (time.clock_gettime_ns(time.CLOCK_MONOTONIC) -
                 time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW))
        with open(log) as f:
            lines = f.read().splitlines()
        with open(log, "w") as f:
            for line in lines:
                words = line.split()
                if words[:1] == ["play"] and len(words) == 6:
                    words[1] = str(int(words[1]) + shift)
                f.write(" ".join(words) + "\n")
        heard = soundanalysis.heard_after_calls(recorder, log)
        calls = soundanalysis.play_calls(log)
    finally:
        if game:
            game.quit_with_esc(timeout=30)
            game.close()
        for loader in loaders:
            loader.kill()
            loader.wait()
        end_builds()
    # The driver's report, in the same clock as the probe's; the game's underruns are the
    # stream's thread filling the engine's buffer late (WASAPI's padding ran out).
    underruns = [t + shift for t in soundanalysis.game_underruns(report)]
    holed = [s for s in heard if not s.crowded and not s.whole()]
    whose = [soundanalysis.whose_hole(s, underruns, recorder) for s in holed]
    recorder.stop()
    server.stop()
    result = summary(heard, calls)
    result.update({"driver_underruns": len(underruns), "game": whose.count("game"),
                   "recorder": whose.count("recorder"), "unexplained": whose.count(None)})
    shutil.rmtree(log_dir, ignore_errors=True)
    return result


def measure(kind, route, game, probe, data, seconds, busy):
    server = soundserver.start(kind, alsa=route == "alsa")
    if isinstance(server, str):
        return {"error": server}
    box = gamerun.Sandbox(data, asoundrc=server.asoundrc() if route == "alsa" else None)
    log = os.path.join(box.root, "sound.log")
    report = os.path.join(box.root, "underruns.log")
    extra = dict(server.game_env(), LD_PRELOAD=probe, BRELLICOURT_SOUND_LOG=log,
                 BRELLICOURT_SOUND_REPORT=report)
    if route == "alsa":
        game = box.game_copy(game, "digi_card = ALSA")
    recorder = soundserver.Recorder(server)
    recorder.settle()
    loader = busy_core() if busy else None
    try:
        heard = play_serving(box, game, extra, recorder, log, seconds)
    finally:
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
    result = summary(heard, calls, underruns)
    result["driver_underruns"] = len(soundanalysis.game_underruns(report))
    result["server_late"] = len(soundanalysis.server_late(report))
    box.close()
    return result


if __name__ == "__main__":
    if sys.argv[1:2] == ["--exit"] and len(sys.argv) == 7:
        game, data, kind, route, runs = sys.argv[2:7]
        print(json.dumps(measure_exit(kind, route, os.path.abspath(game), os.path.abspath(data),
                                      int(runs))))
        sys.exit(0)
    if sys.argv[1:2] == ["--stuck"] and len(sys.argv) == 6:
        game, probe, data, runs = sys.argv[2:6]
        print(json.dumps(measure_stuck(os.path.abspath(game), os.path.abspath(probe),
                                       os.path.abspath(data), int(runs))))
        sys.exit(0)
    if sys.argv[1:2] == ["--holes"] and len(sys.argv) == 7:
        game, probe, data, kind, seconds = sys.argv[2:7]
        print(json.dumps(measure_holes(kind, os.path.abspath(game), os.path.abspath(probe),
                                       os.path.abspath(data), float(seconds))))
        sys.exit(0)
    if sys.argv[1:2] == ["--restart"] and len(sys.argv) == 7:
        game, probe, data, kind, restarts = sys.argv[2:7]
        print(json.dumps(measure_restart(kind, os.path.abspath(game), os.path.abspath(probe),
                                         os.path.abspath(data), int(restarts))))
        sys.exit(0)
    if sys.argv[1:2] == ["--wine"] and len(sys.argv) >= 6:
        probed, wine_driver, digi, seconds = sys.argv[2:6]
        print(json.dumps(measure_wine(wine_driver, digi, os.path.abspath(probed),
                                      float(seconds), (sys.argv[6:7] or [None])[0])))
        sys.exit(0)
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    game, probe, data, kind, route, seconds = sys.argv[1:7]
    print(json.dumps(measure(kind, route, os.path.abspath(game), os.path.abspath(probe),
                             os.path.abspath(data), float(seconds), sys.argv[7:8] == ["busy"])))
