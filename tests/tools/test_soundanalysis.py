# SPDX-License-Identifier: MIT
"""The analysis of a sound server's recording (tests/support/soundanalysis.py) where no probe
logs the game's calls (the Windows game under Wine): the sounds are told from stale pieces of
an earlier one that a late-fed ring buffer plays again."""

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


if __name__ == "__main__":
    unittest.main()
