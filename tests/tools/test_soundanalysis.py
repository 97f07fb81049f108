# SPDX-License-Identifier: MIT
"""The analysis of a sound server's recording (tests/support/soundanalysis.py): where no probe
logs the game's calls (the Windows game under Wine), the sounds are told from stale pieces of
an earlier one that a late-fed ring buffer plays again; and whose a holed sound is."""

import array
import math
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
import soundanalysis  # noqa: E402
import soundserver  # noqa: E402
from soundanalysis import stretches_of, without_replays  # noqa: E402

RATE = 44100
BLOCK = RATE // 100


def recording(parts):
    """Signed stereo samples: (milliseconds, left loudness, right loudness) a part, a tone
    where either is loud, silence where both are 0."""
    samples = array.array("h")
    for ms, left, right in parts:
        for i in range(RATE * ms // 1000):
            wave = math.sin(2 * math.pi * 440 * i / RATE)
            samples.extend((int(left * wave), int(right * wave)))
    return samples


BOUNCE = (40, 9000, 15000)  # right of centre
OUT = (350, 1000, 24000)  # at the right edge
SERVED = (60, 20000, 4000)  # near the left
QUIET = (200, 0, 0)

# (what was recorded, the sounds, how many replays)
CASES = [
    ("bounce, out, bounce", [BOUNCE, QUIET, OUT, QUIET, SERVED, QUIET], [40, 350, 60], 0),
    ("a stale piece of the bounce before the out",
     [BOUNCE, QUIET, (20, 9000, 15000), QUIET, OUT, QUIET, SERVED, QUIET], [40, 350, 60], 1),
    ("the whole bounce replayed, then a piece of the out",
     [BOUNCE, QUIET, BOUNCE, QUIET, OUT, QUIET, (100, 1000, 24000), QUIET, SERVED, QUIET],
     [40, 350, 60], 2),
]


class WithoutReplaysTest(unittest.TestCase):
    def test_stale_pieces_of_the_sound_before_are_replays_not_the_next_sound(self):
        for name, parts, lengths, replays in CASES:
            with self.subTest(name):
                found = stretches_of(recording(parts), BLOCK, soundanalysis.LOUD, 4)
                sounds, stale = without_replays(found, BLOCK)
                self.assertEqual([round(s.frames * 1000 / RATE, -1) for s in sounds], lengths)
                self.assertEqual(len(stale), replays)


class ClockNearTest(unittest.TestCase):
    def test_frames_lost_before_a_moment_are_counted_in_its_clock(self):
        # Reads every 10 ms, 2 ms after their frames left the sink; at 2 s the recording lost
        # 100 ms of frames, so that from then on frame 0 seems to have left 100 ms later.
        ms = 1_000_000
        offsets = []
        for i in range(400):
            lost = 4410 if i >= 200 else 0
            frames = 441 * (i + 1) - lost
            offsets.append((frames, (10 * (i + 1) + 2) * ms - frames * 1_000_000_000 // RATE))
        for t, expected in ((1000 * ms, 2 * ms), (2500 * ms, 102 * ms)):
            with self.subTest(t_ms=t // ms):
                self.assertAlmostEqual(soundserver.clock_near(offsets, t), expected, delta=ms)


class WhoseHoleTest(unittest.TestCase):
    """A holed sound from 2.0 s to 2.5 s of the machine's clock, told by what the game's
    report said and when; the recording (reads every 10 ms) lost nothing unless a case says."""
    S = 1_000_000_000
    # (case, the report's lines, whether the recording lost 100 ms at 2.2 s, whose)
    CASES = [
        ("the stream ran dry mid-sound", ["underrun %d 1 pulseaudio" % (2.2 * S)], False, "game"),
        ("the server asked late mid-sound", ["late %d 1 pulseaudio" % (2.2 * S)], False,
         "server"),
        ("both: the game's own counts", ["late %d 1 pulseaudio" % (2.1 * S),
                                         "underrun %d 1 pulseaudio" % (2.3 * S)], False, "game"),
        ("late, reported after the sound", ["late %d 1 pulseaudio" % (2.6 * S)], False, "server"),
        ("late, long after the sound", ["late %d 1 pulseaudio" % (3.5 * S)], False, None),
        ("nothing reported, frames lost", ["underruns 0"], True, "recorder"),
        ("nothing reported, nothing lost", ["underruns 0"], False, None),
    ]

    def test_a_holed_sound_is_the_games_the_servers_the_recorders_or_unexplained(self):
        sound = soundanalysis.Stretch(22050, 1, 1, span=(2 * self.S, 2.5 * self.S))
        for name, lines, lost, whose in self.CASES:
            with self.subTest(name):
                report = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                      "report-%d.log" % os.getpid())
                self.addCleanup(lambda: os.path.exists(report) and os.remove(report))
                with open(report, "w") as f:
                    f.write("".join(line + "\n" for line in lines))
                offsets = []
                for i in range(400):
                    frames = 441 * (i + 1) - (4410 if lost and i >= 220 else 0)
                    offsets.append((frames, (10 * (i + 1) + 2) * 1_000_000
                                    - frames * self.S // RATE))

                class Recorder:
                    def snapshot(self):
                        return array.array("h"), offsets
                self.assertEqual(soundanalysis.whose_hole(
                    sound, soundanalysis.game_underruns(report), Recorder(),
                    soundanalysis.server_late(report)), whose)


class DriverRhythmTest(unittest.TestCase):
    """A holed sound from 2.0 s to 2.5 s with nothing lost in the recording and nothing in the
    game's report, told by PipeWire's cycles as the probe logged them: the driver's period is
    5333 us (256 frames at 48 kHz), the game's callback 100 us after each cycle's start unless a
    case says."""
    S, US = 1_000_000_000, 1000
    PERIOD = 5333

    def cycles(self, gaps_at=None, gaps=(), late_at=None):
        """Cycles from 0 to 4 s; at `gaps_at` (s) the cycles come `gaps` (us) apart instead,
        and at `late_at` the game's callback takes 7000 us."""
        found, start = [], 0
        while start < 4 * self.S:
            called = start + (7000 if late_at and abs(start - late_at * self.S) < self.PERIOD
                              * self.US else 100) * self.US
            found.append((start, called))
            if gaps_at and start >= gaps_at * self.S and gaps:
                start += gaps[0] * self.US
                gaps = gaps[1:]
            else:
                start += self.PERIOD * self.US
        return found

    # (case, the cycles, whose)
    CASES = [
        ("the driver in rhythm", dict(), None),
        ("a late cycle and two crowded in to catch up, mid-sound",
         dict(gaps_at=2.2, gaps=(5330, 15, 156, 4791)), "server"),
        ("the same, the game's callback late in one of them",
         dict(gaps_at=2.2, gaps=(5330, 15, 156, 4791), late_at=2.2), None),
        ("out of rhythm long after the sound", dict(gaps_at=3.5, gaps=(15, 156, 10000)), None),
        ("a cycle a little early: jitter, not a late timer", dict(gaps_at=2.2, gaps=(5000,)),
         None),
    ]

    def test_a_hole_is_the_servers_where_the_driver_lost_its_rhythm_and_the_game_kept_time(self):
        sound = soundanalysis.Stretch(22050, 1, 1, span=(2 * self.S, 2.5 * self.S))
        offsets = [(441 * (i + 1), (10 * (i + 1) + 2) * 1_000_000 -
                    441 * (i + 1) * self.S // RATE) for i in range(400)]

        class Recorder:
            def snapshot(self):
                return array.array("h"), offsets
        for name, shape, whose in self.CASES:
            with self.subTest(name):
                self.assertEqual(soundanalysis.whose_hole(sound, [], Recorder(), [],
                                                          self.cycles(**shape)), whose)
        with self.subTest("the game's own underrun counts first"):
            self.assertEqual(soundanalysis.whose_hole(
                sound, [int(2.3 * self.S)], Recorder(), [],
                self.cycles(gaps_at=2.2, gaps=(5330, 15, 156, 4791))), "game")

    def test_the_probes_cycle_lines_are_read_among_the_others(self):
        log = os.path.join(os.environ.get("TMPDIR", "/tmp"), "sound-%d.log" % os.getpid())
        self.addCleanup(lambda: os.path.exists(log) and os.remove(log))
        with open(log, "w") as f:
            f.write("play 5 1000 128 100 44100\ncycle 200 300\ncycle 100 150\n"
                    "start 7\ncycle 9\ncycle 200 280\nunderruns 0 writes 0\n")
        self.assertEqual(soundanalysis.driver_cycles(log), [(100, 150), (200, 280)])


if __name__ == "__main__":
    unittest.main()
