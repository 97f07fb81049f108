# SPDX-License-Identifier: MIT
"""The real game under a real X server: its window, its picture, its keys, its sounds, how
it ends and how it starts without its files, watched from outside as a player would."""

import os
import re
import signal
import socket
import struct
import subprocess
import sys
import unittest

# The test support (the sandbox, the player, the sound servers) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import emulation  # noqa: E402
import player  # noqa: E402
import playing  # noqa: E402
import soundserver  # noqa: E402
from player import Game, gamerun, paddle_top  # noqa: E402
from soundanalysis import (driver_cycles, during, game_underruns,  # noqa: E402
                           heard_after_calls, server_late, stretches, whose_hole)

GAME = DATA = PROBE = None

BALL_LINE = "Error loading ball, creating ball...\n"
PADDLE_LINE = "Error loading paddle.bmp, creating image...\n"
# Through a server, each sound must be heard whole and from its call on, which holds only
# where the game and its stream keep pace with the clock: not under an emulator.
WHOLE_AND_ON_TIME = ("it measures sounds heard whole from their calls on through a server, "
                     "which holds only where the stream keeps pace with the clock")
# Through ALSA's file device each sound's length and pan is measured in what the game wrote,
# which the emulator's pace decides: a mix late for its period is cut or run together.
AS_WRITTEN = ("it measures each sound's length and pan in what the game wrote to ALSA's file "
              "device, which holds only where the game's mixing keeps pace with the clock")


class GameTest(unittest.TestCase):
    def start(self, **kwargs):
        game = Game(GAME, DATA, **kwargs)
        self.addCleanup(game.close)
        return game

    def quit_with_esc(self, game):
        run = game.quit_with_esc()
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def test_opens_one_800_by_600_window_titled_brellicourt(self):
        game = self.start()
        window = game.wait_window()
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True,
                              text=True).stdout
        self.assertIn('"Brellicourt"', info)
        self.assertIn("Width: 800", info)
        self.assertIn("Height: 600", info)
        self.assertEqual(game.windows(), [window])
        self.quit_with_esc(game)

    def test_picture_shows_black_field_paddles_and_the_ball_where_the_rules_put_it(self):
        game = self.start()
        playing.check_picture(self, game)
        self.quit_with_esc(game)

    def test_keys_move_each_paddle_to_its_limits(self):
        game = self.start()
        playing.check_keys(self, game)
        self.quit_with_esc(game)

    def test_space_serves_the_ball_that_left_play(self):
        game = self.start()
        playing.check_serve(self, game)
        self.quit_with_esc(game)

    def test_esc_ends_the_game_with_status_0(self):
        game = self.start()
        game.wait_window()
        self.quit_with_esc(game)

    def test_close_button_ends_the_game_with_status_0(self):
        from Xlib import X, display, protocol

        game = self.start()
        window = int(game.wait_window())
        conn = display.Display()
        target = conn.create_resource_object("window", window)
        protocols = conn.intern_atom("WM_PROTOCOLS")
        delete = conn.intern_atom("WM_DELETE_WINDOW")
        self.assertIn(delete, target.get_wm_protocols() or [])
        event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        # A round trip, not just a flush: on a busy machine a request still unread by the
        # server when the connection closes is dropped with it.
        conn.sync()
        conn.close()
        run = game.finish()
        self.assertEqual(run.returncode, 0, run.stderr)

    @emulation.leaves_out(AS_WRITTEN)
    def test_sounds_are_played_and_panned_by_the_balls_place(self):
        self.check_file_device_sounds()

    def check_file_device_sounds(self):
        """The sounds through an ALSA file device: Allegro's ALSA driver, the fallback when no
        sound server answers."""
        sound = os.path.join(os.path.realpath(os.environ.get("TMPDIR", "/tmp")),
                             "brellicourt-sound-%d.raw" % os.getpid())
        self.addCleanup(lambda: os.path.exists(sound) and os.remove(sound))
        game = self.start(sound_file=sound)
        playing.check_sounds(self, game, lambda: stretches(sound))
        return self.quit_with_esc(game)

    @emulation.leaves_out(WHOLE_AND_ON_TIME)
    def test_sounds_reach_pipewire_whole_through_the_games_own_driver(self):
        self.check_server_sounds("pipewire")

    @emulation.leaves_out(WHOLE_AND_ON_TIME)
    def test_sounds_reach_pulseaudio_whole_through_the_games_own_driver(self):
        self.check_server_sounds("pulseaudio")

    @emulation.leaves_out(WHOLE_AND_ON_TIME)
    def test_allegros_alsa_driver_asked_for_still_reaches_the_server(self):
        self.check_server_sounds("pipewire" if soundserver.pipewire_alsa_plugin() else
                                 "pulseaudio", alsa=True)

    def check_server_sounds(self, kind, alsa=False):
        """The bounce, the out and the pan through a sound server of the test's own: by the
        game's own driver, each sound whole; or, with `digi_card = ALSA` in allegro.cfg, by
        Allegro's ALSA driver through the server's ALSA plugin with the shipped buffer. A
        recording that lost frames in a holed sound tells nothing of the game: the game is
        played again, three times at most; so it is where the server asked the game for
        nothing in time while a sound played (the game's stream then ran dry by no fault of the
        game's), or where PipeWire's graph driver fell out of its rhythm meanwhile with the
        game's stream on time."""
        for attempt in range(3):
            if self.try_server_sounds(kind, alsa) is None:
                return
        self.fail("in each of three plays the recording or the server holed a sound")

    def try_server_sounds(self, kind, alsa):
        server = soundserver.start(kind, alsa)
        if isinstance(server, str):
            self.skipTest(server)
        self.addCleanup(server.stop)
        recorder = soundserver.Recorder(server)
        self.addCleanup(recorder.stop)
        recorder.settle()
        log = os.path.join(server.root, "sound.log")
        report = os.path.join(server.root, "underruns.log")
        env = dict(server.game_env(), LD_PRELOAD=PROBE, BRELLICOURT_SOUND_LOG=log,
                   BRELLICOURT_SOUND_REPORT=report)
        # Without the ALSA route, ALSA leads nowhere: the sounds can only come by the driver.
        game = self.start(asoundrc=server.asoundrc() if alsa else None, extra_env=env,
                          sound_setting="digi_card = ALSA" if alsa else None)
        # Each sound is found from the game's own play_sample call on: a busy machine may hole
        # a sound or delay it, which tells nothing of which sound it is.
        heard = playing.check_sounds(self, game, lambda: heard_after_calls(recorder, log))
        inputs = server.sink_inputs()
        if not alsa:
            self.assertIn('application.name = "Brellicourt"', inputs)
            if kind == "pipewire":
                # PipeWire's own stream, not one through its PulseAudio server, which the
                # case's server runs too, as a PipeWire desktop does.
                self.assertNotIn('client.api = "pipewire-pulse"', inputs)
                self.assertIn('node.name = "brellicourt"', inputs)
            self.quit_with_esc(game)
            self.assertEqual(during(heard, game_underruns(report)), [],
                             "the game's stream ran dry while a sound played")
            late = server_late(report)
            cycles = driver_cycles(log)
            holed = [(s, whose_hole(s, [], recorder, late, cycles)) for s in heard
                     if not s.whole()]
            self.assertEqual([s for s, whose in holed if whose not in ("recorder", "server")],
                             [], "holed or cut sounds, with nothing lost in the recording")
            return holed[0][1] if holed else None
        # The buffer the shipped allegro.cfg asks for, as the server sees the game's stream.
        with open(os.path.join(os.path.dirname(GAME), "allegro.cfg")) as f:
            setting = f.read()
        fragsize, numfrags = (int(re.search(r"^%s\s*=\s*(\d+)" % key, setting, re.M).group(1))
                              for key in ("alsa_fragsize", "alsa_numfrags"))
        if server.kind == "pipewire":
            self.assertIn('node.latency = "%d/44100"' % fragsize, inputs)
        else:
            # At most the buffer asked for; Allegro's own 5 x 1024 frames give some 93 ms.
            buffered = re.search(r"Buffer Latency: (\d+) usec", inputs)
            self.assertIsNotNone(buffered, inputs)
            self.assertLessEqual(int(buffered.group(1)), fragsize * numfrags * 1e6 / 44100,
                                 inputs)
        self.assertNotIn('application.name = "Brellicourt"', inputs)
        self.quit_with_esc(game)

    def test_without_images_it_starts_and_says_so_ball_first(self):
        game = self.start(files=("beep.wav", "off.wav"))
        game.wait_window()
        run = self.quit_with_esc(game)
        self.assertEqual(run.stdout, BALL_LINE + PADDLE_LINE + PADDLE_LINE)

    def test_without_a_sound_file_it_shows_its_message_and_exits_1(self):
        cases = [("beep.wav", "Error loading beep.wav.\n"), ("off.wav", "Error loading off.wav.")]
        for missing, message in cases:
            with self.subTest(missing=missing):
                files = [f for f in ("paddle.bmp", "ball20.bmp", "beep.wav", "off.wav")
                         if f != missing]
                game = self.start(files=files)
                run = game.finish()
                self.assertEqual(run.returncode, 1)
                self.assertTrue(run.stdout.startswith(message), run.stdout)
                self.assertIn(message.rstrip("\n"), run.messages)

    def test_hostile_files_neither_crash_nor_stall_it(self):
        # A header whose size arithmetic overflows in the loader (2^29 x 8 pixels), an RLE
        # run far past its row, and a FIFO where a sound should be: the images are replaced
        # as unreadable ones are, the FIFO fails like a missing sound, and nothing waits.
        overflow = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 118, 0, 0, 54, 40, 1 << 29, 8,
                               1, 24, 0, 0, 0, 0, 0, 0) + bytes(64)
        rle = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 58, 0, 0, 54, 40, 4, 2, 1, 8, 1, 0,
                          0, 0, 0, 0) + b"\xff\x01\x00\x01"

        def place(cwd):
            for name, content in (("paddle.bmp", overflow), ("ball20.bmp", rle)):
                with open(os.path.join(cwd, name), "wb") as f:
                    f.write(content)
            os.mkfifo(os.path.join(cwd, "off.wav"))

        game = self.start(files=("beep.wav",), prepare=place)
        run = game.finish()
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, BALL_LINE + PADDLE_LINE + PADDLE_LINE +
                         "Error loading off.wav.\n")
        self.assertIn("Error loading off.wav.", run.messages)

    def test_without_a_display_it_exits_1_with_its_message(self):
        box = gamerun.Sandbox(DATA)
        self.addCleanup(box.close)
        run = box.run(GAME, display=False)
        self.assertEqual(run.returncode, 1)
        self.assertIn("Error starting Allegro", run.stderr)

    @emulation.leaves_out("it traces the game by ptrace, which qemu's user mode does not provide")
    def test_main_thread_never_sleeps_or_yields(self):
        game = self.start()
        game.wait_window()
        log = os.path.join(game.box.root, "strace.log")
        notes = os.path.join(game.box.root, "strace.err")
        # Without -f only the main thread, whose id is the process's, is traced.
        with open(notes, "w") as err:
            tracer = subprocess.Popen(
                ["strace", "-p", str(game.proc.pid), "-o", log, "-e",
                 "trace=nanosleep,clock_nanosleep,select,pselect6,poll,ppoll,sched_yield,"
                 "epoll_wait,pause"], stderr=err)
        self.addCleanup(lambda: tracer.poll() is None and tracer.kill())

        def attached():
            with open(notes) as f:
                said = f.read()
            if "attached" in said:
                return True
            if tracer.poll() is not None:
                if "Operation not permitted" in said:
                    self.skipTest("this machine does not allow ptrace: " + said.strip())
                raise AssertionError("strace failed: " + said)
            return False
        player.wait_for(attached, "strace attaching")
        # A key held meanwhile makes the main loop do real work while it is watched.
        game.hold_until("z", lambda p: paddle_top(p, 0) >= 400, "the left paddle moving")
        tracer.send_signal(signal.SIGINT)
        tracer.communicate(timeout=10)
        with open(log) as f:
            calls = [line for line in f if not line.startswith(("---", "+++", "strace:"))]
        sockets = socket_fds(game.proc.pid)
        self.assertEqual([call for call in calls if not xlib_wait(call, sockets)], [])
        self.quit_with_esc(game)


def socket_fds(pid):
    """The game's sockets: its connection to the X server, the only one it opens."""
    fds = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:"):
                fds.add(int(fd))
        except FileNotFoundError:
            pass
    return fds


POLL = re.compile(r"^p?poll\(\[(?P<fds>[^]]*)\], \d+, (?P<timeout>-1|NULL)[,) ]")


def xlib_wait(call, sockets):
    """True for Xlib waiting on its connection for the server's reply to a request of the
    blit: a poll on the X socket with no timeout. A poll with a timeout, or on anything else,
    is a wait of the game's own."""
    found = POLL.match(call)
    if not found:
        return False
    polled = {int(fd) for fd in re.findall(r"fd=(\d+)", found.group("fds"))}
    return bool(polled) and polled <= sockets


if __name__ == "__main__":
    gamerun.main(globals(), names=("GAME", "DATA", "PROBE"))
