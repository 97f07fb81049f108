# SPDX-License-Identifier: MIT
"""A long run of the real game with random key presses: it must not crash, its resident
memory must stay flat after warm-up, and its main thread must allocate nothing once the loop
runs. Usage: soak.py GAME ALLOC_COUNT_LIBRARY DATA_DIR SECONDS (under an X server;
tools/soak.sh provides one)."""

import os
import random
import signal
import sys
import tempfile
import time

# The tests' player drives the game here too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from player import Game  # noqa: E402

KEYS = ["a", "z", "KP_6", "KP_3", "space"]
WARM_UP = 30


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def allocations(path):
    with open(path) as f:
        return [int(line) for line in f if line.strip()]


def main(game_binary, library, data_dir, seconds):
    counts = tempfile.mktemp(prefix="brellicourt-allocs-")
    game = Game(game_binary, data_dir,
                extra_env={"LD_PRELOAD": library, "BRELLICOURT_ALLOC_FILE": counts})
    rng = random.Random(1216)
    rss = []
    try:
        game.wait_window()
        pid = game.proc.pid
        start = time.monotonic()
        next_sample = start + WARM_UP
        warmed = False
        presses = 0
        while time.monotonic() - start < seconds:
            assert game.proc.poll() is None, "the game ended during the soak"
            key = rng.choice(KEYS)
            game.key_down(key)
            time.sleep(rng.uniform(0.02, 0.6))
            game.key_up(key)
            presses += 1
            if time.monotonic() >= next_sample:
                if not warmed:
                    os.kill(pid, signal.SIGUSR1)
                    warmed = True
                rss.append(resident_kib(pid))
                next_sample += 10
        os.kill(pid, signal.SIGUSR1)
        time.sleep(0.5)
        counted = allocations(counts)
        run = game.quit_with_esc()
    finally:
        game.close()
        if os.path.exists(counts):
            os.remove(counts)
    print("soak: %d s, %d key presses, exit status %d" % (seconds, presses, run.returncode))
    print("resident memory after %d s warm-up: first %d KiB, min %d, max %d, last %d (%d samples)"
          % (WARM_UP, rss[0], min(rss), max(rss), rss[-1], len(rss)))
    print("main-thread heap allocations after warm-up: %d" % (counted[-1] - counted[0]))
    ok = run.returncode == 0 and max(rss) - rss[0] < 1024 and counted[-1] == counted[0]
    print("soak " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    paths = [os.path.abspath(a) for a in sys.argv[1:4]]
    sys.exit(main(*paths, int(sys.argv[4])))
