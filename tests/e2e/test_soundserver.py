# SPDX-License-Identifier: MIT
"""The game's sound through a desktop's sound server that does not stay put, as players meet
it: the server killed and started again mid-game, a server that starts after the game (a dead
one's socket left at start-up), a new default output mid-game, and a stopped server at the
game's end. Each server is the case's own (tests/support/soundserver.py); what is heard is
found sound by sound from the game's own play_sample calls."""

import os
import shutil
import signal
import socket
import sys
import tempfile
import time
import unittest

# The test support (the sandbox, the player, the sound servers) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import emulation  # noqa: E402
import soundserver  # noqa: E402
from player import Game, gamerun, wait_for  # noqa: E402
from soundanalysis import (driver_cycles, during, game_underruns,  # noqa: E402
                           heard_after_calls, play_calls, recorded_stretches, server_late,
                           whose_hole)

GAME = DATA = PROBE = MUTE_RESOLVER = None
OTHER_SINK = "brellicourt_headphones"


class SoundServerTest(unittest.TestCase):
    def server(self, kind, begin=True, alsa=False):
        server = soundserver.start(kind, alsa=alsa, begin=begin)
        if isinstance(server, str):
            self.skipTest(server)
        self.addCleanup(server.stop)
        return server

    def start(self, server, more_env=None, **kwargs):
        self.log = os.path.join(server.root, "sound.log")
        self.report = os.path.join(server.root, "underruns.log")
        env = dict(server.game_env(), LD_PRELOAD=PROBE, BRELLICOURT_SOUND_LOG=self.log,
                   BRELLICOURT_SOUND_REPORT=self.report, **(more_env or {}))
        game = Game(GAME, DATA, extra_env=env, **kwargs)
        self.addCleanup(game.close)
        game.wait_window()
        return game

    def recorder(self, server, sink=soundserver.SINK):
        recorder = soundserver.Recorder(server, sink)
        self.addCleanup(recorder.stop)
        recorder.settle()
        return recorder

    def check_heard(self, game, recorder, count=3):
        """With the space bar held, balls are served one after another: `count` of their
        sounds, from the calls made once the recording runs and each apart from the others,
        are heard whole, each on the side of the ball's place when it was played, and the
        game's stream never ran dry while they played. A sound holed where the recording lost
        frames, where the server asked the game for nothing in time, or where PipeWire's graph
        driver fell out of its rhythm with the game on time, tells nothing of the game, and
        another is taken in its stead."""
        since = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        game.key_down("space")
        self.addCleanup(game.key_up, "space")

        def told(sound):
            return sound.whole() or whose_hole(sound, [], recorder, server_late(self.report),
                                               driver_cycles(self.log)) \
                not in ("recorder", "server")

        def apart():
            found = [s for s in heard_after_calls(recorder, self.log, since)
                     if not s.crowded and told(s)]
            return found if len(found) >= count else None
        heard = wait_for(apart, "%d sounds heard" % count, timeout=30)
        game.key_up("space")
        if emulation.holds(self, "the stream never dry and the sounds whole",
                           "that measures whether the stream keeps pace with the clock"):
            self.assertEqual(during(heard, game_underruns(self.report)), [],
                             "the game's stream ran dry while a sound played")
            self.assertEqual([s for s in heard if not s.whole()], [],
                             "holed or cut sounds, with nothing lost in the recording")
        for sound in heard:
            # Allegro's pan runs 0 (left) to 255 (right); the middle third is left out.
            if sound.pan > 170:
                self.assertGreater(sound.right, sound.left, sound)
            elif sound.pan < 85:
                self.assertGreater(sound.left, sound.right, sound)
        return heard

    def quit_with_esc(self, game):
        run = game.quit_with_esc()
        self.assertEqual(run.returncode, 0, run.stderr)
        return run

    def check_server_killed_and_started_again(self, kind):
        server = self.server(kind)
        recorder = self.recorder(server)
        game = self.start(server)
        self.check_heard(game, recorder, count=1)
        recorder.stop()
        server.kill()
        # Play goes on meanwhile; then the server comes back where it was.
        time.sleep(1)
        server.begin()
        self.check_heard(game, self.recorder(server))
        self.quit_with_esc(game)

    def test_pipewire_killed_and_started_again_is_heard_again(self):
        self.check_server_killed_and_started_again("pipewire")

    def test_pulseaudio_killed_and_started_again_is_heard_again(self):
        self.check_server_killed_and_started_again("pulseaudio")

    def test_a_server_started_after_the_game_on_a_dead_ones_sockets_is_heard(self):
        server = self.server("pipewire", begin=False)
        # A server that crashed leaves its sockets behind: connecting to them is refused.
        os.mkdir(os.path.join(server.runtime, "pulse"))
        for name in ("pipewire-0", "pulse/native"):
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(os.path.join(server.runtime, name))
        game = self.start(server)
        server.begin()
        self.check_heard(game, self.recorder(server))
        run = self.quit_with_esc(game)
        # Nothing was said of the server's absence.
        self.assertEqual(run.stdout, "")

    def check_new_default_output(self, kind):
        server = self.server(kind)
        game = self.start(server)
        server.add_default_sink(OTHER_SINK)
        self.check_heard(game, self.recorder(server, OTHER_SINK))
        self.quit_with_esc(game)

    def test_pipewire_a_new_default_output_mid_game_gets_the_sounds(self):
        self.check_new_default_output("pipewire")

    def test_pulseaudio_a_new_default_output_mid_game_gets_the_sounds(self):
        self.check_new_default_output("pulseaudio")

    def test_a_pulseaudio_server_named_by_tcp_in_a_list_is_heard(self):
        # PULSE_SERVER as a remote desktop session sets it: a list, tried in order, whose first
        # entry leads nowhere and whose second is a TCP address; no socket in the runtime
        # folder.
        server = self.server("pulseaudio")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        loaded = server.pactl("load-module", "module-native-protocol-tcp", "port=%d" % port,
                              "listen=127.0.0.1", "auth-anonymous=1")
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        empty = tempfile.mkdtemp(prefix="brellicourt-no-runtime-")
        self.addCleanup(shutil.rmtree, empty, True)
        self.log = os.path.join(server.root, "sound.log")
        self.report = os.path.join(server.root, "underruns.log")
        game = Game(GAME, DATA, extra_env={
            "XDG_RUNTIME_DIR": empty, "LD_PRELOAD": PROBE, "BRELLICOURT_SOUND_LOG": self.log,
            "BRELLICOURT_SOUND_REPORT": self.report,
            "PULSE_SERVER": "unix:%s/nobody-here tcp:127.0.0.1:%d" % (empty, port)})
        self.addCleanup(game.close)
        game.wait_window()
        self.check_heard(game, self.recorder(server))
        self.quit_with_esc(game)

    @emulation.leaves_out("it measures how much of a sound is heard against the time its "
                          "stream took to open, which the emulator's pace decides")
    def test_a_sound_played_while_the_stream_opens_is_heard_from_where_it_has_got_to(self):
        # A server slow to answer: the connection waits until the game has played its first
        # two sounds, the bounce and the out, and 100 ms more.
        server = self.server("pulseaudio")
        recorder = self.recorder(server)
        self.start(server, more_env={"BRELLICOURT_PROBE_SLOW_CONNECT": "2"})

        def first():
            found = recorded_stretches(recorder)
            return found[0] if found else None
        heard = wait_for(first, "the first sound heard", timeout=20)
        # The bounce went by unheard and the out is heard from where it had got to when the
        # stream started, both as the play went on: heard whole, both would come late, behind
        # the ball. The out is far right, the bounce a little right of centre.
        out = play_calls(self.log)[1]
        with open(self.log) as f:
            started = min(int(line.split()[1]) for line in f if line.startswith("start "))
        whole = out[3] * soundserver.RATE // out[4]
        unheard = (started - out[0]) * soundserver.RATE // 1_000_000_000
        self.assertGreater(heard.right, 4 * max(heard.left, 1), "not the out: %s" % heard)
        self.assertLess(heard.frames, whole - unheard // 2,
                        "the out heard from its start, %d frames late" % unheard)
        # Nor did its voice run ahead meanwhile: what was left of it is heard.
        self.assertGreater(heard.frames, (whole - unheard) // 4,
                           "%d frames left of the out, %s heard" % (whole - unheard, heard))

    def test_servers_that_take_the_connection_and_never_answer_hold_nothing_up(self):
        # A stopped server's sockets, or a hung one's: connections are taken, nothing comes back.
        runtime = tempfile.mkdtemp(prefix="brellicourt-unanswering-")
        self.addCleanup(shutil.rmtree, runtime, True)
        sockets = {}
        for name in ("pipewire-0", "pulse/native"):
            sockets[name] = soundserver.Unanswering(os.path.join(runtime, name))
            self.addCleanup(sockets[name].stop)
        self.log = os.path.join(runtime, "sound.log")
        frames = os.path.join(runtime, "frames.log")
        game = Game(GAME, DATA, extra_env={"XDG_RUNTIME_DIR": runtime, "LD_PRELOAD": PROBE,
                                           "BRELLICOURT_SOUND_LOG": self.log,
                                           "BRELLICOURT_FRAME_LOG": frames})
        self.addCleanup(game.close)
        game.wait_window()
        # Both are tried, each until its bound runs out, and again later; play goes on.
        wait_for(lambda: all(t[1] for s in sockets.values() for t in s.connections()[:1]),
                 "a try on each socket given up")
        game.hold_until("space", lambda p: True, "a frame with space held")
        run = self.quit_with_esc(game)
        self.assertEqual((run.stdout, run.stderr), ("", ""))
        with open(frames) as f:
            first_frame = int(f.readline())
        # The first frame came while the first try still waited: install_sound asked nobody.
        first_try = sockets["pipewire-0"].connections()[0]
        self.assertLess(first_frame, first_try[1], "the first frame came after the first try")

    def test_a_server_whose_name_never_resolves_holds_up_neither_play_nor_the_end(self):
        # PULSE_SERVER names a host that the name resolver never answers for, as where the
        # network's name server is gone: Esc in the first try, and after it gave up. The end
        # is the game's whole shutdown, the report's last line included, not the bound's.
        for esc_after in (0, 1.5):
            with self.subTest(esc_after=esc_after):
                runtime = tempfile.mkdtemp(prefix="brellicourt-mute-resolver-")
                self.addCleanup(shutil.rmtree, runtime, True)
                asked = os.path.join(runtime, "lookups.log")
                report = os.path.join(runtime, "underruns.log")
                game = Game(GAME, DATA, extra_env={
                    "XDG_RUNTIME_DIR": runtime, "PULSE_SERVER": "tcp:sound.mute.invalid:4713",
                    "LD_PRELOAD": MUTE_RESOLVER, "BRELLICOURT_MUTE_HOST": "sound.mute.invalid",
                    "BRELLICOURT_MUTE_LOG": asked, "BRELLICOURT_SOUND_REPORT": report})
                self.addCleanup(game.close)
                game.wait_window()
                wait_for(lambda: os.path.exists(asked), "the server's name looked up")
                time.sleep(esc_after)
                game.hold_until("space", lambda p: True, "a frame with space held")
                run = self.quit_with_esc(game)
                self.assertEqual((run.stdout, run.stderr), ("", ""))
                with open(report) as f:
                    self.assertEqual(f.read(), "underruns 0\n")

    def test_a_report_named_on_a_fifo_nobody_reads_holds_nothing_up(self):
        # A report that would be opened only once a reader came: the game plays and ends
        # without one.
        runtime = tempfile.mkdtemp(prefix="brellicourt-fifo-report-")
        self.addCleanup(shutil.rmtree, runtime, True)
        sock = soundserver.Unanswering(os.path.join(runtime, "pulse", "native"))
        self.addCleanup(sock.stop)
        fifo = os.path.join(runtime, "underruns.log")
        os.mkfifo(fifo)
        game = Game(GAME, DATA, extra_env={"XDG_RUNTIME_DIR": runtime,
                                           "BRELLICOURT_SOUND_REPORT": fifo})
        self.addCleanup(game.close)
        game.wait_window()
        game.hold_until("space", lambda p: True, "a frame with space held")
        run = self.quit_with_esc(game)
        self.assertEqual((run.stdout, run.stderr), ("", ""))

    def test_esc_ends_it_with_status_0_while_the_server_is_stopped(self):
        # The game's own driver on either server, and Allegro's ALSA driver asked for by
        # allegro.cfg, whose shutdown would wait on the stopped server for as long as it is.
        routes = [("pipewire", False), ("pulseaudio", False),
                  ("pipewire" if soundserver.pipewire_alsa_plugin() else "pulseaudio", True)]
        for kind, alsa in routes:
            with self.subTest(server=kind, alsa=alsa):
                server = self.server(kind, alsa=alsa)
                game = self.start(server, asoundrc=server.asoundrc() if alsa else None,
                                  sound_setting="digi_card = ALSA" if alsa else None)
                game.hold_until("space", lambda p: True, "a frame with space held")
                server.signal(signal.SIGSTOP)
                self.addCleanup(server.signal, signal.SIGCONT)
                time.sleep(0.5)
                # Well within the 20 s after which the wait counts as a hang.
                self.quit_with_esc(game)
                server.signal(signal.SIGCONT)


if __name__ == "__main__":
    gamerun.main(globals(), names=("GAME", "DATA", "PROBE", "MUTE_RESOLVER"))
