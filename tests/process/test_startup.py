# SPDX-License-Identifier: MIT
"""Start-up, the main loop's pacing of ticks and frames, and shutdown, seen through a traced
build of the game (seam.cpp). What a player sees of the same (messages, exit status, missing
files) is in tests/e2e."""

import os
import signal
import subprocess
import sys
import time
import unittest

# The test support (the sandbox, the player, the sound servers) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import gamerun  # noqa: E402

SEAM = DATA = None

START_UP = [
    "install_keyboard -> 0",
    "install_timer -> 0",
    "install_mouse -> 0",
    "set_close_button_callback onCloseButton",
    "install_int_ex onTimerTick 9943",
    "set_color_depth 32",
    "set_gfx_mode windowed 800x600 0x0",
    "set_gfx_mode -> 0",
    "load_bitmap ball20.bmp null -> b1",
    "load_bitmap paddle.bmp null -> b2",
    "load_bitmap paddle.bmp null -> b3",
    "install_sound autodetect none null",
    "install_sound -> 0",
    "load_sample beep.wav -> s4",
    "load_sample off.wav -> s5",
    "create_bitmap 800x600 -> b6",
]

# The back buffer, both samples, then paddle 1, paddle 0 and the ball.
NORMAL_END = [
    "destroy_bitmap b6",
    "destroy_sample s4",
    "destroy_sample s5",
    "destroy_bitmap b3",
    "destroy_bitmap b2",
    "destroy_bitmap b1",
]

SILENT_LINE = "No sound card or sound server found; the game plays in silence.\n"
BALL_LINE = "Error loading ball, creating ball...\n"
PADDLE_LINE = "Error loading paddle.bmp, creating image...\n"


def has_sound_card():
    try:
        with open("/proc/asound/cards") as f:
            return "no soundcards" not in f.read()
    except FileNotFoundError:
        return False


def loop_part(trace):
    """The lines between the end of start-up and the first release."""
    start = trace.index("create_bitmap 800x600 -> b6") + 1
    end = trace.index("destroy_bitmap b6")
    return trace[start:end]


class StartupTest(unittest.TestCase):
    def escape_after(self, box, proc, play):
        """Esc held once `play` returns, until the game has ended; its run. The game is killed
        should `play` or the end fail, so that no case leaves it behind."""
        try:
            play()
            subprocess.run(["xdotool", "keydown", "Escape"], check=True)
            return box.finish(proc)
        finally:
            subprocess.run(["xdotool", "keyup", "Escape"])
            if proc.poll() is None:
                proc.kill()
                proc.communicate()

    def sandbox(self, **kwargs):
        box = gamerun.Sandbox(DATA, trace=True, **kwargs)
        self.addCleanup(box.close)
        return box

    def test_starts_in_order_runs_and_ends_in_reverse_order(self):
        run = self.sandbox().run(SEAM, {"BRELLICOURT_CLOSE_AFTER_FRAMES": "200"})
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, "")
        self.assertEqual(run.trace[:len(START_UP)], START_UP)
        self.assertEqual(run.trace[-len(NORMAL_END):], NORMAL_END)
        loop = loop_part(run.trace)
        self.assertEqual(loop.count("drawFrame"), 200)
        self.assertEqual(loop[-2:], ["drawFrame", "close"])
        # Frames do not wait for ticks: most follow one another with no tick between.
        pairs = sum(1 for a, b in zip(loop, loop[1:]) if a == b == "drawFrame")
        self.assertGreater(pairs, 0)

    def test_without_a_sound_card_or_server_one_line_says_so_and_alsa_nothing(self):
        # No sound server's socket in the run's runtime folder, and ALSA's default device a
        # card that is not there: ALSA's own configuration names card 0, which a machine
        # without a sound card lacks, and then a card by a name no machine has.
        for asoundrc in ("# ALSA's own configuration alone\n",
                         'pcm.!default { type hw card "nosuchcard" }\n'):
            with self.subTest(asoundrc=asoundrc):
                if asoundrc.startswith("#") and has_sound_card():
                    self.skipTest("this machine's card 0 plays")
                run = self.sandbox(asoundrc=asoundrc).run(
                    SEAM, {"BRELLICOURT_CLOSE_AFTER_FRAMES": "3"})
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, SILENT_LINE)
                self.assertNotIn("ALSA lib", run.stderr)

    def test_missing_images_are_generated_with_a_line_each(self):
        box = self.sandbox(files=("beep.wav", "off.wav"))
        run = box.run(SEAM, {"BRELLICOURT_CLOSE_AFTER_FRAMES": "3"})
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, BALL_LINE + PADDLE_LINE + PADDLE_LINE)
        self.assertEqual(run.trace[8:14], [
            "load_bitmap ball20.bmp null -> null",
            "create_bitmap 21x21 -> b1",
            "load_bitmap paddle.bmp null -> null",
            "create_bitmap 10x50 -> b2",
            "load_bitmap paddle.bmp null -> null",
            "create_bitmap 10x50 -> b3",
        ])
        self.assertEqual(run.trace[-3:], ["destroy_bitmap b3", "destroy_bitmap b2",
                                          "destroy_bitmap b1"])

    def test_each_failing_step_shows_its_message_releases_what_exists_and_exits_1(self):
        cases = [
            # failing call, message, what releaseResources destroys, last start-up line
            ("install_keyboard", "Error installing keyboard handler.", [],
             "install_keyboard -> -1"),
            ("install_timer", "Error installing timer.\n", [], "install_timer -> -1"),
            ("install_mouse", "Error installing mouse handler.\n", [], "install_mouse -> -1"),
            ("set_gfx_mode", "Error setting graphics mode 800x600x32.\n", [],
             "set_gfx_mode -> -1"),
            ("install_sound", "Error initializeing sound.", [], "install_sound -> -1"),
            ("create_bitmap", "Error creating buffer.",
             ["destroy_sample s4", "destroy_sample s5"], "create_bitmap 800x600 -> null"),
        ]
        for call, message, released, last in cases:
            with self.subTest(call):
                run = self.sandbox().run(SEAM, {"BRELLICOURT_FAIL": call})
                self.assertEqual(run.returncode, 1)
                at = run.trace.index(last)
                # Nothing after the failure but the message and the releases: no later step,
                # and none of main's objects is destroyed.
                self.assertEqual(run.trace[at + 1:],
                                 ["allegro_message " + message.replace("\n", "\\n")] + released)
                self.assertIn(message.rstrip("\n"), run.messages)
                self.assertIn(message, run.stdout)

    def test_missing_beep_wav_is_the_last_step_tried(self):
        box = self.sandbox(files=("paddle.bmp", "ball20.bmp", "off.wav"))
        run = box.run(SEAM)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.trace[-2], "load_sample beep.wav -> null")
        # The second line is this file's own reason, not what the sound set-up left there.
        self.assertEqual(run.trace[-1], "allegro_message Error loading beep.wav.\\n"
                         "beep.wav: cannot open it: No such file or directory")

    def test_missing_off_wav_releases_the_beep_and_nothing_else(self):
        box = self.sandbox(files=("paddle.bmp", "ball20.bmp", "beep.wav"))
        run = box.run(SEAM)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.trace[-3:], ["load_sample off.wav -> null",
                                          "allegro_message Error loading off.wav.",
                                          "destroy_sample s4"])

    def test_close_button_during_start_up_ends_before_any_tick_or_frame(self):
        run = self.sandbox().run(SEAM, {"BRELLICOURT_CLOSE_AT": "install_sound"})
        self.assertEqual(run.returncode, 0)
        self.assertEqual(loop_part(run.trace), [])
        self.assertEqual(run.trace[-len(NORMAL_END):], NORMAL_END)

    def test_ticks_owed_during_start_up_all_run_before_the_first_frame(self):
        # 400 ms of slow sample loading owe about 48 ticks by the end of start-up.
        run = self.sandbox().run(SEAM, {"BRELLICOURT_STALL_AT": "load_sample",
                                        "BRELLICOURT_CLOSE_AFTER_FRAMES": "1"})
        self.assertEqual(run.returncode, 0)
        loop = loop_part(run.trace)
        self.assertEqual(loop[-2:], ["drawFrame", "close"])
        self.assertGreaterEqual(loop.count("updateGame"), 30)
        self.assertEqual(set(loop[:-2]), {"updateGame"})

    def test_quit_in_a_catch_up_still_runs_its_owed_ticks_then_one_frame(self):
        run = self.sandbox().run(SEAM, {"BRELLICOURT_STALL_AT": "install_sound",
                                        "BRELLICOURT_CLOSE_IN_CATCH_UP": "1"})
        self.assertEqual(run.returncode, 0)
        loop = loop_part(run.trace)
        after = loop[loop.index("close") + 1:]
        self.assertGreaterEqual(after.count("updateGame"), 2)
        self.assertEqual(after[-1], "drawFrame")
        self.assertEqual(after.count("drawFrame"), 1)


    def test_a_termination_signal_ends_it_through_the_normal_end(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                box = self.sandbox()
                proc = box.start(SEAM)
                deadline = time.monotonic() + 30
                while box.read("trace").count("drawFrame") < 10:
                    self.assertIsNone(proc.poll(), "the game ended")
                    self.assertLess(time.monotonic(), deadline, "gave up waiting for frames")
                    time.sleep(0.02)
                os.kill(proc.pid, sig)
                run = box.finish(proc)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.trace[-len(NORMAL_END):], NORMAL_END)

    def test_a_termination_signal_during_start_up_ends_it_after_start_up_without_a_frame(self):
        # Before allegro_init (the game's own handlers), and after it (the game's handlers put
        # back in place of Allegro's): never the default action, never Allegro's emergency exit.
        for at in ("setWindowIdentity", "install_keyboard"):
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(at=at, signal=sig.name):
                    run = self.sandbox().run(SEAM, {"BRELLICOURT_SIGNAL_AT": at,
                                                    "BRELLICOURT_SIGNAL": str(int(sig))})
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertEqual(run.trace[-len(NORMAL_END):], NORMAL_END)
                    self.assertNotIn("drawFrame", run.trace)

    def test_after_a_stall_every_owed_tick_runs_before_the_next_frame_and_play_goes_on(self):
        box = self.sandbox()
        proc = box.start(SEAM, {"BRELLICOURT_TRACE_TICKS": "1"})

        def frames():
            # Whole lines only: the game may be half-way through writing the last one.
            lines = box.read("trace").split("\n")[:-1]
            return [tuple(map(int, line.split()[1:])) for line in lines
                    if line.startswith("drawFrame ")]

        def wait_for_ticks(count, what):
            deadline = time.monotonic() + 30
            while not frames() or frames()[-1][1] < count:
                self.assertIsNone(proc.poll(), "the game ended")
                self.assertLess(time.monotonic(), deadline, "gave up waiting for " + what)
                time.sleep(0.05)
            return frames()[-1][1]

        def stalled_play():
            before = wait_for_ticks(60, "half a second of play")
            os.kill(proc.pid, signal.SIGSTOP)
            time.sleep(3)  # the stall itself: three seconds of ticks are owed meanwhile
            os.kill(proc.pid, signal.SIGCONT)
            wait_for_ticks(before + 360 + 60, "play going on after the stall")

        run = self.escape_after(box, proc, stalled_play)
        self.assertEqual(run.returncode, 0)
        seen = frames()
        # At every frame, every tick the timer had delivered had been run, and no more: one
        # tick per timer callback.
        self.assertLessEqual(max(delivered - ran for delivered, ran in seen), 1)
        self.assertGreaterEqual(min(delivered - ran for delivered, ran in seen), 0)
        # The stall's ticks were run in one catch-up, with frames before and after it.
        catch_ups = [b[1] - a[1] for a, b in zip(seen, seen[1:])]
        biggest = max(catch_ups)
        self.assertGreaterEqual(biggest, 300)
        at = catch_ups.index(biggest)
        self.assertGreater(seen[-1][1], seen[at + 1][1], "no ticks after the stall")

    def test_the_display_exchange_alone_sends_each_new_frame_reads_what_came_and_never_idles(self):
        # Allegro's own thread, which would flush and read every 10 ms and so hide an exchange
        # that does neither, does nothing here; the game then plays by the exchange alone.
        box = self.sandbox()
        proc = box.start(SEAM, {"BRELLICOURT_EXCHANGE_ALONE": "1"})
        def half_a_second_of_play():
            deadline = time.monotonic() + 30
            # Half a second of play at 120 ticks a second.
            while box.read("trace").count("updateGame") < 60:
                self.assertIsNone(proc.poll(), "the game ended")
                self.assertLess(time.monotonic(), deadline, "gave up waiting for frames")
                time.sleep(0.02)

        run = self.escape_after(box, proc, half_a_second_of_play)
        # Esc was taken in by the exchange, the only thread reading the connection.
        self.assertEqual(run.returncode, 0)
        summary = [line.split() for line in run.trace if line.startswith("exchange ")]
        self.assertEqual(len(summary), 1, run.trace[-5:])
        counts = dict(zip(summary[0][1::2], map(int, summary[0][2::2])))
        # Allegro's input step only with events queued, at least Esc's; no wake from a clock.
        self.assertGreaterEqual(counts["reads"], 1)
        self.assertEqual(counts["empty_reads"], 0)
        self.assertEqual(counts["idle_wakes"], 0)
        loop = loop_part(run.trace)
        # The first frame and each one after a tick are handed over, and flushed; the frames
        # between two ticks, the same picture again, do not wake it.
        handed, ticked, first = [], False, True
        for line in loop:
            if line == "updateGame":
                ticked = True
            elif line == "drawFrame":
                handed.append(first or ticked)
                ticked = first = False
            elif line.startswith("sendFrame"):
                self.assertEqual(line, "sendFrame flushed")
                self.assertTrue(handed.pop(), "a frame with nothing new was handed over")
                handed.append(None)
        self.assertEqual(handed.count(True), 0, "new frames not handed over")


if __name__ == "__main__":
    gamerun.main(globals(), names=("SEAM", "DATA"))
