# SPDX-License-Identifier: MIT
"""The thread that refills the game's stream, PulseAudio's mainloop or PipeWire's data thread,
runs at real-time priority the way a desktop gives it to audio clients: by itself where it
may, else from the desktop's RealtimeKit (a stand-in on a bus of the case's own,
tests/support/realtimekit.py), else not at all, quietly; a system bus that never answers holds
up neither the stream nor the game's end. But for the privileged case, the game runs as root
without CAP_SYS_NICE and with no RLIMIT_RTPRIO, as a user's session has it; what is read back
is each of its threads' scheduling policy. (A user's own RLIMIT_RTPRIO above 0 is tried where
the hard limit can be raised, which needs CAP_SYS_RESOURCE, which build machines' containers
often withhold; the priority chosen under each limit has unit cases.)"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# The test support (the sandbox, the player, the sound servers) lives in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import soundserver  # noqa: E402
from player import Game, gamerun, wait_for  # noqa: E402
from realtimekit import RTTIME_USEC_MAX, RealtimeKit, rttime_hard_limit  # noqa: E402

GAME = DATA = PROBE = THREAD_HOLD = None
SCHED_FIFO = 1
# The refilling thread's name: libpulse's for its threaded mainloop's thread, PipeWire's for
# its data thread (which the game gives it where PipeWire 0.3 does not).
REFILLER = {"pulseaudio": "threaded-ml", "pipewire": "data-loop.0"}


def threads(pid):
    """{thread id: (name, policy, real-time priority)} of the process."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                name = f.read().strip()
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Fields 40 and 41 of stat, counted from the third after the name.
        found[int(tid)] = (name, int(fields[38]), int(fields[37]))
    return found


class RealtimeTest(unittest.TestCase):
    def start(self, rtprio, broker=None, privileged=False, bus=None, kind="pulseaudio",
              extra_env=None):
        server = soundserver.start(kind)
        if isinstance(server, str):
            self.skipTest(server)
        self.addCleanup(server.stop)
        self.server = server
        # Without a broker, a bus nobody listens on: this machine's own system bus is not the
        # case's.
        env = dict(server.game_env(), DBUS_SYSTEM_BUS_ADDRESS="unix:path=" +
                   (bus or os.path.join(server.root, "no-bus")))
        if broker:
            env.update(broker.game_env())
        env.update(extra_env or {})
        # What a user's session has: the limit the administrator set, and no privilege.
        launcher = ["prlimit", "--rtprio=%d" % rtprio]
        if not privileged:
            launcher += ["setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice", "--"]
        game = Game(GAME, DATA, extra_env=env, launcher=launcher)
        self.addCleanup(game.close)
        game.wait_window()
        return game

    def refiller(self, game):
        """The refilling thread's id once the stream is open."""
        kind = self.server.kind
        def found():
            named = [t for t, (name, _, _) in threads(game.proc.pid).items()
                     if name == REFILLER[kind]]
            return named[0] if len(named) == 1 else None
        return wait_for(found, "the %s stream's thread" % kind)

    def check_only_realtime(self, game, thread, priority):
        """`thread` alone runs SCHED_FIFO, at `priority`; None: no thread does. The thread is
        made real-time once it is there, by the driver's keeper thread (through the broker, an
        exchange on the bus): a busy machine shows it a while before that, so it is waited
        for."""
        def realtime():
            return {t: (policy, prio) for t, (_, policy, prio)
                    in threads(game.proc.pid).items() if policy != 0}
        if thread:
            wait_for(realtime, "a real-time thread")
        self.assertEqual(realtime(), {thread: (SCHED_FIFO, priority)} if thread else {})

    def quit(self, game):
        run = game.quit_with_esc()
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def test_a_privileged_game_makes_the_refilling_thread_real_time_itself(
            self, kind="pulseaudio"):
        game = self.start(rtprio=0, privileged=True, kind=kind)
        self.check_only_realtime(game, self.refiller(game), 20)
        self.quit(game)

    def test_the_refilling_thread_is_made_real_time_however_late_its_opener_learns_of_it(self):
        # The thread that opens the stream is held once it has made the mainloop's thread, as
        # a busy machine keeps it off its processor there: the mainloop's handshake with the
        # server goes on meanwhile, for the longer holds to its end.
        for hold in (0, 20, 100):
            with self.subTest(hold_ms=hold):
                game = self.start(rtprio=0, privileged=True, extra_env={
                    "LD_PRELOAD": THREAD_HOLD, "BRELLICOURT_THREAD_HOLD_MS": str(hold)})
                self.check_only_realtime(game, self.refiller(game), 20)
                self.quit(game)
                self.server.stop()

    def test_realtimekit_makes_the_refilling_thread_real_time_at_the_most_it_grants(
            self, kind="pulseaudio"):
        broker = RealtimeKit(highest=15)
        self.addCleanup(broker.stop)
        game = self.start(rtprio=0, broker=broker, kind=kind)
        thread = self.refiller(game)
        self.check_only_realtime(game, thread, 15)
        self.assertEqual([(r["pid"], r["thread"], r["refused"]) for r in broker.requests()],
                         [(game.proc.pid, thread, None)])
        self.assertLessEqual(rttime_hard_limit(game.proc.pid), RTTIME_USEC_MAX)
        self.quit(game)

    def test_within_the_players_own_limit_the_game_makes_the_thread_real_time_at_that_limit(
            self, kind="pulseaudio"):
        # Raising the hard limit needs CAP_SYS_RESOURCE, which some containers withhold.
        if subprocess.run(["prlimit", "--rtprio=10", "true"], capture_output=True).returncode:
            self.skipTest("RLIMIT_RTPRIO cannot be raised here")
        game = self.start(rtprio=10, kind=kind)
        self.check_only_realtime(game, self.refiller(game), 10)
        self.quit(game)

    def test_a_broker_that_never_answers_is_given_up_on_and_the_stream_plays(
            self, kind="pulseaudio"):
        broker = RealtimeKit(grant=None)
        self.addCleanup(broker.stop)
        game = self.start(rtprio=0, broker=broker, kind=kind)
        thread = self.refiller(game)
        wait_for(lambda: broker.requests(), "the game's request")
        # The stream starts once the game has given up waiting, well within the wait here.
        wait_for(lambda: "Corked: no" in self.server.sink_inputs(), "the stream playing",
                 timeout=10)
        self.check_only_realtime(game, None, 0)
        self.assertEqual([(r["thread"], r["refused"]) for r in broker.requests()],
                         [(thread, "never answered")])
        self.quit(game)

    def test_without_a_limit_or_a_broker_that_grants_the_game_plays_on_as_it_was(
            self, kind="pulseaudio"):
        cases = [("no broker", None), ("a broker that refuses", False)]
        for what, grant in cases:
            with self.subTest(what):
                broker = None
                if grant is not None:
                    broker = RealtimeKit(grant=grant)
                    self.addCleanup(broker.stop)
                game = self.start(rtprio=0, broker=broker, kind=kind)
                self.refiller(game)
                self.check_only_realtime(game, None, 0)
                game.hold_until("space", lambda p: True, "a frame with space held")
                self.quit(game)
                if broker:
                    self.assertEqual([r["refused"] for r in broker.requests()],
                                     ["refused by policy"])

    def test_a_system_bus_that_never_answers_is_given_up_on_and_the_game_plays_on(
            self, kind="pulseaudio"):
        # A hung bus takes the connection and says nothing, where sd-bus alone waits 90 s and
        # libdbus for ever.
        folder = tempfile.mkdtemp(prefix="brellicourt-hung-bus-")
        self.addCleanup(shutil.rmtree, folder, True)
        bus = soundserver.Unanswering(os.path.join(folder, "system_bus_socket"))
        self.addCleanup(bus.stop)
        frames = os.path.join(folder, "frames.log")
        game = self.start(rtprio=0, bus=bus.path, kind=kind,
                          extra_env={"LD_PRELOAD": PROBE, "BRELLICOURT_FRAME_LOG": frames})
        # The stream reaches the server while the game still waits on the bus for the thread's
        # priority.
        on_server = wait_for(lambda: "Brellicourt" in self.server.sink_inputs() and
                             time.clock_gettime_ns(time.CLOCK_MONOTONIC), "the game's stream")
        self.refiller(game)
        wait_for(lambda: bus.connections() and all(t[1] for t in bus.connections()),
                 "the game to give up on the bus", timeout=10)
        self.check_only_realtime(game, None, 0)
        wait_for(lambda: "Corked: no" in self.server.sink_inputs(), "the stream playing")
        game.hold_until("space", lambda p: True, "a frame with space held")
        pressed = time.monotonic()
        self.quit(game)
        esc = time.monotonic() - pressed
        with open(frames) as f:
            first_frame = int(f.readline())
        after = (on_server - first_frame) / 1e9
        print("%s: the stream on the server %.3f s after the first frame, Esc %.3f s"
              % (kind, after, esc), file=sys.stderr)
        # Bounds well over the second either takes on a busy machine, and under what a wait on
        # the bus costs: for ever for the stream, the shutdown's 2 s bound for Esc.
        self.assertLess(after, 5.0, "the stream reached the server late")
        self.assertLess(esc, 1.9, "Esc waited for the shutdown's bound")

    def test_pipewire_a_privileged_game_makes_the_data_thread_real_time_itself(self):
        self.test_a_privileged_game_makes_the_refilling_thread_real_time_itself("pipewire")

    def test_pipewire_realtimekit_makes_the_data_thread_real_time_at_the_most_it_grants(self):
        self.test_realtimekit_makes_the_refilling_thread_real_time_at_the_most_it_grants(
            "pipewire")

    def test_pipewire_within_the_players_own_limit_the_data_thread_is_real_time_at_it(self):
        self.test_within_the_players_own_limit_the_game_makes_the_thread_real_time_at_that_limit(
            "pipewire")

    def test_pipewire_a_broker_that_never_answers_is_given_up_on_and_the_stream_plays(self):
        self.test_a_broker_that_never_answers_is_given_up_on_and_the_stream_plays("pipewire")

    def test_pipewire_without_a_limit_or_a_broker_that_grants_the_game_plays_on(self):
        self.test_without_a_limit_or_a_broker_that_grants_the_game_plays_on_as_it_was(
            "pipewire")

    def test_pipewire_a_system_bus_that_never_answers_holds_up_neither_stream_nor_esc(self):
        self.test_a_system_bus_that_never_answers_is_given_up_on_and_the_game_plays_on(
            "pipewire")

if __name__ == "__main__":
    gamerun.main(globals(), names=("GAME", "DATA", "PROBE", "THREAD_HOLD"))
