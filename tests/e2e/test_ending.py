# SPDX-License-Identifier: MIT
"""How the real game ends when the desktop ends it rather than a player: a termination signal
at any moment of its life, its X connection killed, its window destroyed, its X server gone.
Only the exit status and standard error are looked at; a bound on each run only catches a
hang."""

import os
import random
import signal
import subprocess
import sys
import time
import unittest

# The test support (the sandbox, the player, the sound servers) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import emulation  # noqa: E402
import player  # noqa: E402
from player import Game, gamerun  # noqa: E402

GAME = DATA = None

# A race lost one time in three shows in ten runs with a chance of 98 %.
RUNS = 10
HANG = 30

CONNECTION_LOST = "Lost the connection to the X display; the game ends."
WINDOW_LOST = "Lost the game's window: the X server refused "


def handles_quit_signals(pid):
    """Whether the process catches all three signals yet: before main installs its handlers,
    no program can take a signal other than by its default action."""
    try:
        with open("/proc/%d/status" % pid) as f:
            caught = next(int(line.split()[1], 16) for line in f if line.startswith("SigCgt:"))
    except (FileNotFoundError, StopIteration):
        return False
    wanted = sum(1 << (sig - 1) for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP))
    return caught & wanted == wanted


def during_start_up(game, rng):
    # Anywhere from the first line of main, through allegro_init, to the first frames.
    player.wait_for(lambda: handles_quit_signals(game.proc.pid), "main to start", pause=0.001)
    time.sleep(rng.uniform(0.0, 0.08))


def in_play(game, rng):
    game.wait_window()
    time.sleep(rng.uniform(0.0, 0.2))


def right_after_a_stall(game, rng):
    # Half a second of ticks is owed when the game goes on: the signal meets the catch-up.
    game.wait_window()
    os.kill(game.proc.pid, signal.SIGSTOP)
    time.sleep(0.5)
    os.kill(game.proc.pid, signal.SIGCONT)


class EndingTest(unittest.TestCase):
    def start(self):
        game = Game(GAME, DATA)
        self.addCleanup(game.close)
        return game

    def test_each_termination_signal_ends_the_game_as_the_close_button_does(self):
        rng = random.Random(2612)
        moments = (during_start_up, in_play, right_after_a_stall)
        # qemu's user mode catches every signal itself from the start, so that /proc shows no
        # moment before main's handlers (handles_quit_signals) under it.
        if not emulation.holds(self, "the moment during start-up",
                               "/proc shows the emulator's own signal handlers, not the game's"):
            moments = (in_play, right_after_a_stall)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for moment in moments:
                with self.subTest(signal=sig.name, moment=moment.__name__):
                    for run in range(RUNS):
                        game = self.start()
                        moment(game, rng)
                        os.kill(game.proc.pid, sig)
                        ended = game.finish(HANG)
                        # A negative status is an end by a signal: an abort, or the signal's own.
                        self.assertEqual(ended.returncode, 0, "run %d:\n%s" % (run, ended.stderr))
                        self.assertEqual(ended.stdout, "")
                        game.close()

    def test_a_second_signal_while_it_ends_ends_it_by_that_signal(self):
        # Two different signals, since two of the same kind can merge into one while pending.
        for run in range(3):
            game = self.start()
            game.wait_window()
            os.kill(game.proc.pid, signal.SIGTERM)
            os.kill(game.proc.pid, signal.SIGINT)
            ended = game.finish(HANG)
            self.assertIn(ended.returncode, (-signal.SIGTERM, -signal.SIGINT),
                          "run %d:\n%s" % (run, ended.stderr))
            game.close()

    def lost(self, game, expected):
        ended = game.finish(HANG)
        self.assertEqual(ended.returncode, 1, ended.stderr)
        said = [line for line in ended.stderr.splitlines() if line.startswith("Lost ")]
        self.assertEqual(len(said), 1, ended.stderr)
        self.assertTrue(said[0].startswith(expected), said[0])

    def test_a_killed_x_connection_ends_it_with_status_1_and_its_line(self):
        for _ in range(4):
            game = self.start()
            window = game.wait_window()
            # XKillClient, as a window manager's force quit does it.
            subprocess.run(["xkill", "-id", window], check=True, capture_output=True)
            self.lost(game, CONNECTION_LOST)
            game.close()

    def test_a_destroyed_window_ends_it_with_status_1_and_its_line(self):
        from Xlib import display

        for _ in range(4):
            game = self.start()
            window = int(game.wait_window())
            conn = display.Display()
            conn.create_resource_object("window", window).destroy()
            conn.sync()
            conn.close()
            self.lost(game, WINDOW_LOST)
            game.close()

    def test_its_x_server_gone_ends_it_with_status_1_and_its_line(self):
        for _ in range(4):
            server = player.XServer()
            self.addCleanup(server.stop)
            with server.as_display():
                game = self.start()
                game.wait_window()
                server.stop()
                self.lost(game, CONNECTION_LOST)
            game.close()


if __name__ == "__main__":
    gamerun.main(globals(), names=("GAME", "DATA"))
