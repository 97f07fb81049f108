# SPDX-License-Identifier: MIT
"""Runs every benchmark and prints one table. Usage: run.py BUILD_DIR DATA_DIR [sound|keys]
(under an X server; tools/bench.sh provides one). With `sound`, only the sound-latency rows;
with `keys`, only the key-to-picture rows."""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
import gamerun  # noqa: E402

BUILD, DATA = (os.path.abspath(a) for a in sys.argv[1:3])
ONLY_SOUND = sys.argv[3:4] == ["sound"]
ONLY_KEYS = sys.argv[3:4] == ["keys"]
KEY_PRESSES = 200
BENCH = os.path.join(BUILD, "bench")
HERE = os.path.dirname(os.path.abspath(__file__))


def sandbox():
    """The tests' sandbox: the data files, a HOME whose sound goes nowhere, no message box."""
    box = gamerun.Sandbox(DATA)
    env = box.env()
    return box, env


def frame_and_rules():
    box, env = sandbox()
    out = subprocess.run([os.path.join(BENCH, "frame_bench"), "--benchmark_format=json",
                          "--benchmark_min_time=1", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         cwd=box.cwd, env=env, capture_output=True, text=True, check=True)
    box.close()
    medians = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"]  # nanoseconds
    return medians


def pacing(seconds, loaded):
    box, env = sandbox()
    env["BRELLICOURT_BENCH_SECONDS"] = str(seconds)
    busy = subprocess.Popen(["sh", "-c", "while :; do :; done"]) if loaded else None
    try:
        out = subprocess.run([os.path.join(BENCH, "pacing_bench")], cwd=box.cwd, env=env,
                             capture_output=True, text=True, timeout=seconds + 60).stdout
    finally:
        if busy:
            busy.kill()
            busy.wait()
    box.close()
    line = [l for l in out.splitlines() if l.startswith("seconds=")][0]
    return dict(field.split("=") for field in line.split())


def start_up(binary, runs=10):
    box, env = sandbox()
    env["BRELLICOURT_BENCH_FIRST_FRAME"] = "1"
    times = []
    for _ in range(runs):
        started = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        out = subprocess.run([binary], cwd=box.cwd, env=env, capture_output=True, text=True,
                             timeout=60).stdout
        first = int([l for l in out.splitlines() if l.startswith("first_blit_ns=")][0][14:])
        times.append((first - started) / 1e6)
    box.close()
    return statistics.median(times)


def sound_rows(seconds=60):
    """Sound through PipeWire and PulseAudio, by the game's own driver and by Allegro's ALSA
    driver, idle and with the other core busy."""
    sys.path.insert(0, HERE)
    import sound_latency
    import soundserver

    rows = []
    for kind in ("pipewire", "pulseaudio"):
        for route, by in (("game", "the game's driver"), ("alsa", "Allegro's ALSA driver")):
            for label, busy in (("idle", False), ("other core busy", True)):
                name = "sound, %s, %s, %s" % (kind, by, label)
                if not soundserver.available(kind):
                    rows.append((name, "-", "%s is not installed" % kind))
                    continue
                r = sound_latency.measure(kind, route, os.path.join(BUILD, "brellicourt"),
                                          os.path.join(BUILD, "libsound_probe.so"), DATA,
                                          seconds, busy)
                if "error" in r:
                    rows.append((name, "-", r["error"]))
                    continue
                underruns = ("; %s ALSA underruns" % r["underruns"]
                             if route == "alsa" and r["underruns"] is not None else "")
                rows.append((name, "%.1f ms" % r["median_ms"],
                             "median of %d sounds over %d s; worst %.1f ms; %d cut or holed%s"
                             % (r["sounds"], seconds, r["worst_ms"], r["holed"], underruns)))
    for kind in ("pipewire", "pulseaudio"):
        name = "sound back after %s restarted, the game's driver" % kind
        if not soundserver.available(kind):
            rows.append((name, "-", "%s is not installed" % kind))
            continue
        r = sound_latency.measure_restart(kind, os.path.join(BUILD, "brellicourt"),
                                          os.path.join(BUILD, "libsound_probe.so"), DATA, 5)
        if "error" in r:
            rows.append((name, "-", r["error"]))
            continue
        rows.append((name, "%.0f ms" % r["median_ms"],
                     "median of %d restarts from the new server answering to the game's "
                     "stream on it; worst %.0f ms; a sound heard whole after %d of them; "
                     "longest time between frames %.1f ms in the second before each kill, "
                     "%.1f ms while no server ran, %.1f ms while the new one started"
                     % (r["restarts"], r["worst_ms"], r["heard_whole"], r["gap_before_ms"],
                        r["gap_without_server_ms"], r["gap_server_starting_ms"])))
    for kind in ("pipewire", "pulseaudio"):
        for route, by in (("game", "the game's driver"), ("alsa", "Allegro's ALSA driver")):
            name = "Esc to the end with %s stopped, %s" % (kind, by)
            if not soundserver.available(kind):
                rows.append((name, "-", "%s is not installed" % kind))
                continue
            r = sound_latency.measure_exit(kind, route, os.path.join(BUILD, "brellicourt"),
                                           DATA, 5)
            if "error" in r:
                rows.append((name, "-", r["error"]))
                continue
            rows.append((name, "%.0f ms" % r["median_ms"],
                         "median of %d runs; worst %.0f ms" % (r["runs"], r["worst_ms"])))
    return rows + busy_sound_rows() + stuck_rows() + wine_sound_rows(seconds)


def busy_sound_rows(seconds=300):
    """Holes per hundred sounds of the game's driver with every core spun and a build beside,
    and whose each hole is."""
    import sound_latency
    import soundserver

    rows = []
    for kind in ("pipewire", "pulseaudio"):
        name = "sound, %s, the game's driver, every core busy and a build" % kind
        if not soundserver.available(kind):
            rows.append((name, "-", "%s is not installed" % kind))
            continue
        r = sound_latency.measure_holes(kind, os.path.join(BUILD, "brellicourt"),
                                        os.path.join(BUILD, "libsound_probe.so"), DATA,
                                        seconds)
        if "error" in r:
            rows.append((name, "-", r["error"]))
            continue
        rows.append((name, "%.1f / 100" % (100.0 * r["holed"] / max(r["sounds"], 1)),
                     "%d of %d sounds over %d s holed or cut: the game's %d (its stream ran "
                     "dry %d times while sounds played), the server's %d (it asked late %d "
                     "times), the recording's %d, nobody's seen %d"
                     % (r["holed"], r["sounds"], seconds, r["game"], r["underruns_while_playing"],
                        r["server"], r["late"], r["recorder"], r["unexplained"])))
    return rows


def stuck_rows():
    """The first frame with nobody answering, and the driver's cost through an outage."""
    import sound_latency

    r = sound_latency.measure_stuck(os.path.join(BUILD, "brellicourt"),
                                    os.path.join(BUILD, "libsound_probe.so"), DATA, 10)
    rows = []
    for name, value in r.items():
        if "median_ms" in value:
            rows.append((name, "%.1f ms" % value["median_ms"],
                         "median of 10 starts; worst %.1f ms" % value["worst_ms"]))
        else:
            rows.append((name, "%.2f %%" % value["keeper_percent"],
                         "of a core, over 10 s, every thread of the game's but its main one"))
    return rows


def wine_sound_rows(seconds):
    """The Windows game under Wine to PulseAudio, through Wine's PulseAudio and ALSA drivers,
    by the game's own driver (WASAPI) and by Allegro's DirectSound drivers, idle and busy."""
    import sound_latency
    import winerun

    probed = os.path.join(winerun.path("WINDOWS"), "game", "brellicourt_probed.exe")
    rows = []
    for wine_driver, through in (("pulse", "Wine's PulseAudio driver"),
                                 ("alsa", "Wine's ALSA driver")):
        for digi, by in (("game", "the game's driver"), ("DXA", "Allegro's DXA"),
                         ("AXA", "Allegro's AXA")):
            for label, busy in (("idle", None), ("other core busy", "busy")) + (
                    (("every core busy and a build", "all"),) if digi == "game" else ()):
                name = "Windows sound, %s, %s, %s" % (through, by, label)
                r = sound_latency.measure_wine(wine_driver, digi, probed, seconds, busy)
                if "error" in r:
                    rows.append((name, "-", r["error"]))
                    continue
                rows.append((name, "%.1f ms" % r["median_ms"],
                             "median of %d sounds over %d s; worst %.1f ms; %d cut or holed"
                             % (r["sounds"], seconds, r["worst_ms"], r["holed"])))
    return rows


def key_latencies(binary, title):
    """The key-to-picture times of one program, in milliseconds, from bench/key_latency.cpp,
    with the load average over the run."""
    box, env = sandbox()
    proc = subprocess.Popen([binary], cwd=box.cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        window = gamerun.wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--name", "^%s$" % title], capture_output=True,
            text=True).stdout.split(), "the window of " + title)[0]
        time.sleep(1.0)  # the first frames drawn and the first ball on its way
        out = subprocess.run([os.path.join(BENCH, "key_latency"), window, str(KEY_PRESSES)],
                             capture_output=True, text=True, timeout=600, check=True).stdout
        load = os.getloadavg()[0]
    finally:
        proc.kill()
        proc.wait()
        box.close()
    return sorted(int(line) / 1000 for line in out.split()), load


def key_rows():
    rows = []
    found = {}
    for label, binary, title in (("game", os.path.join(BUILD, "brellicourt"), "Brellicourt"),
                                 ("bare Allegro", os.path.join(BENCH, "bare_keys"),
                                  "Bare keys")):
        times, load = key_latencies(binary, title)
        found[label] = statistics.median(times)
        rows.append(("key to picture, %s, %d presses" % (label, len(times)),
                     "%.2f ms" % found[label],
                     "p95 %.2f ms, worst %.2f ms, best %.2f ms; load average %.1f on %d cores"
                     % (times[int(len(times) * 0.95) - 1], times[-1], times[0], load,
                        os.cpu_count())))
    rows.append(("key to picture, game - bare median", "%+.2f ms" % (found["game"] -
                                                                   found["bare Allegro"]), ""))
    return rows


def main():
    if ONLY_SOUND:
        return print_rows(sound_rows())
    if ONLY_KEYS:
        return print_rows(key_rows())
    m = frame_and_rules()
    rows = [
        ("drawFrame, real screen (Xvfb)", "%.1f us" % (m["BM_DrawFrameScreen"] / 1e3),
         "bare Allegro sequence %.1f us: ratio %.3f" % (
             m["BM_BareFrameScreen"] / 1e3, m["BM_DrawFrameScreen"] / m["BM_BareFrameScreen"])),
        ("drawFrame, memory screen", "%.1f us" % (m["BM_DrawFrameMemory"] / 1e3),
         "bare Allegro sequence %.1f us: ratio %.3f" % (
             m["BM_BareFrameMemory"] / 1e3, m["BM_DrawFrameMemory"] / m["BM_BareFrameMemory"])),
        ("bare sequence vs memset+memcpy", "%.1f us" % (m["BM_MemsetMemcpy"] / 1e3),
         "library / floor ratio %.2f" % (m["BM_BareFrameMemory"] / m["BM_MemsetMemcpy"])),
        ("updateGame per tick", "%.1f ns" % m["BM_UpdateGame"], ""),
        ("checkCollision per call", "%.1f ns" % m["BM_CheckCollision"], ""),
    ]
    for label, loaded in (("idle", False), ("other core busy", True)):
        p = pacing(20, loaded)
        rate = float(p["ticks_per_second"])
        rows.append(("ticks/s over %ss, %s" % (p["seconds"], label), "%.4f" % rate,
                     "vs 120.002: %+.3f%%; delivered %s, run %s, drift %s; %s frames/s; "
                     "largest catch-up %s; main-thread allocations in the loop %s" % (
                         (rate / 120.002 - 1) * 100, p["delivered"], p["run"], p["drift"],
                         p["frames_per_second"], p["max_catch_up"],
                         p["main_thread_allocations"])))
    game = start_up(os.path.join(BENCH, "pacing_bench"))
    bare = start_up(os.path.join(BENCH, "bare_start"))
    rows.append(("start-up to first blit, median of 10", "%.1f ms" % game,
                 "bare Allegro start-up %.1f ms: +%.1f ms" % (bare, game - bare)))
    rows += key_rows()
    rows += sound_rows()
    print_rows(rows)


def print_rows(rows):
    width = max(len(r[0]) for r in rows)
    for label, value, note in rows:
        print("%-*s  %12s  %s" % (width, label, value, note))


if __name__ == "__main__":
    main()
