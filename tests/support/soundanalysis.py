# SPDX-License-Identifier: MIT
"""The game's sounds found in what it played: in the raw file an ALSA file device wrote
(stretches()), in a sound server's recording as a whole (recorded_stretches()), or in a sound server's recording, sound by sound from the game's own
play_sample calls as tests/support/sound_probe.cpp logs them (heard_after_calls())."""

import array

import soundserver


class Stretch:
    """A run of non-silent sound frames and the loudness of each channel in it. Found from a
    play_sample call (heard_after_calls()), also the call's sample length in frames of the
    recording, how late it began after the call, and the holes of digital silence in it."""

    def __init__(self, frames, left, right, expected=None, latency_ms=None, holes=0, at=None,
                 span=None):
        self.frames, self.left, self.right = frames, left, right
        self.expected, self.latency_ms, self.holes = expected, latency_ms, holes
        self.at = at  # its first frame in what was analysed, where that is known
        # When it left the sink, first and last frame (CLOCK_MONOTONIC ns), where known.
        self.span = span

    def __repr__(self):
        return ("Stretch(frames=%s of %s, left=%s, right=%s, holes=%s, at=%s)"
                % (self.frames, self.expected, self.left, self.right, self.holes, self.at))

    def share_left(self):
        """How much of its loudness is on the left, 0 to 1: its pan."""
        return self.left / max(self.left + self.right, 1)

    def whole(self):
        """Heard from end to end: no hole, and loud for nearly all of the sample's length
        (its own fade-out is quiet)."""
        return self.holes == 0 and self.frames >= 0.9 * self.expected


LOUD = 300  # of 32767, as stretches() takes it by default
# After a sound's own length, how long its tail may still come (a hole delays what follows).
TAIL = 0.15
# How long after its call a sound is looked for.
SEARCH = 1.5
# Digital silence this long (2 ms) inside a sound is a hole: the stream ran dry. A tone has no
# run of exact zeros.
HOLE = 88


def play_calls(log):
    """The game's play_sample calls so far: (CLOCK_MONOTONIC ns, frequency, pan, the
    sample's frames and its rate)."""
    try:
        with open(log) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [tuple(int(v) for v in line.split()[1:6]) for line in lines
            if line.startswith("play ") and len(line.split()) == 6]


def heard_after_calls(recorder, log, since=0):
    """The sounds of the game's play_sample calls in a server's recording, as Stretches, in
    the order of the calls from CLOCK_MONOTONIC time `since` (ns) on and up to the first one not
    heard yet; each has the call's pan. A call's sound is the first
    loud frame after the call and after the sound before it, for as long as its sample lasts,
    so a hole inside a sound neither splits it nor starts the next one."""
    samples, offsets = recorder.snapshot()
    frames = len(samples) // 2
    found = []
    free = 0  # the first frame after the sound before
    calls = play_calls(log)
    # How long each call's sound lasts, in ns of the recording's clock.
    lasts = [length * 1000 * 1_000_000_000 // max(rate * frequency, 1) + int(TAIL * 1e9)
             for _, frequency, _, length, rate in calls]
    for index, (when, frequency, pan, length, rate) in enumerate(calls):
        if when < since:
            continue
        start = soundserver.clock_near(offsets, when)
        if start is None:
            break
        at = max(free, (when - start) * soundserver.RATE // 1_000_000_000)
        last = at + int(SEARCH * soundserver.RATE)
        onset = next((i for i in range(at, min(last, frames))
                      if max(abs(samples[2 * i]), abs(samples[2 * i + 1])) > LOUD), None)
        # Allegro plays the sample at `frequency` thousandths of its own rate.
        duration = length * 1000 * soundserver.RATE // max(rate * frequency, 1)
        if onset is None or onset + duration + int(TAIL * soundserver.RATE) > frames:
            break
        end = onset + duration + int(TAIL * soundserver.RATE)
        loud = [i for i in range(onset, end)
                if max(abs(samples[2 * i]), abs(samples[2 * i + 1])) > LOUD]
        found.append(Stretch(loud[-1] - loud[0] + 1,
                             max(abs(v) for v in samples[2 * onset:2 * end:2]),
                             max(abs(v) for v in samples[2 * onset + 1:2 * end:2]),
                             expected=duration,
                             latency_ms=(start + onset * 1e9 / soundserver.RATE - when) / 1e6,
                             holes=silent_runs(samples, loud[0], loud[-1]),
                             span=(start + loud[0] * 1_000_000_000 // soundserver.RATE,
                                   start + loud[-1] * 1_000_000_000 // soundserver.RATE)))
        found[-1].pan = pan
        # Another sound played while this one, or its tail, still sounds: neither can be told
        # whole from the other.
        found[-1].crowded = (index > 0 and when - calls[index - 1][0] < lasts[index - 1]) or \
            (index + 1 < len(calls) and calls[index + 1][0] - when < lasts[index])
        free = end
    return found


def game_underruns(report):
    """The times (CLOCK_MONOTONIC ns) the game's driver found its stream had run dry by its own
    doing, as it reports them where BRELLICOURT_SOUND_REPORT names a file: one for each
    underrun."""
    return reported(report, "underrun")


def server_late(report):
    """The times the game's driver found its stream had run dry because the server asked for
    nothing in time (its `late` lines), one for each."""
    return reported(report, "late")


def reported(report, kind):
    try:
        with open(report) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    found = []
    for line in lines:
        words = line.split()
        if len(words) == 4 and words[0] == kind:
            found += [int(words[1])] * int(words[2])
    return found


# The driver looks at its stream every 100 ms: an underrun it reports came up to that long
# after the frames it left out.
REPORTED_WITHIN = 250_000_000


def during(sounds, underruns):
    """The underruns (game_underruns()) reported while one of the sounds played: an underrun
    in the silence between sounds is heard by nobody, and the driver keeps more from then on
    (PulseAudio's stream)."""
    return [t for t in underruns
            if any(s.span[0] <= t <= s.span[1] + REPORTED_WITHIN for s in sounds)]


def driver_cycles(log):
    """The cycles of PipeWire's graph that called the game's stream, as the probe logs them
    (tests/support/sound_probe.cpp): (when the graph's driver started it, when the game's
    callback first took a buffer in it), CLOCK_MONOTONIC ns, in order. A callback that takes
    two buffers, or a cycle whose time the stream has not yet had, logs one start twice."""
    try:
        with open(log) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    words = (line.split() for line in lines if line.startswith("cycle "))
    first = {}
    for start, called in sorted((int(w[1]), int(w[2])) for w in words if len(w) == 3):
        first.setdefault(start, called)
    return sorted(first.items())


# How far a cycle may start from the driver's period (the cycles' median spacing), as a share
# of it, and still be in rhythm: a timer a quarter of a period late is not a kept rhythm.
RHYTHM = 0.25


def driver_out_of_rhythm(cycles, began, ended):
    """Whether PipeWire's graph driver fell out of its rhythm while a sound played (`cycles`,
    driver_cycles(), from `began` to `ended`, ns, and as long as a hole takes to be seen
    after), with the game's callback on time in each of those cycles (its buffer taken within
    a period of the cycle's start): a cycle late, then others crowded in to catch up, holes the
    sound by the server's doing, as the game's stream is asked for its frames in time."""
    starts = [start for start, _ in cycles]
    period = sorted(b - a for a, b in zip(starts, starts[1:]))
    if not period:
        return False
    period = period[len(period) // 2]
    during = [(start, called) for start, called in cycles
              if began - period <= start <= ended + REPORTED_WITHIN]
    if len(during) < 2 or any(called - start > period for start, called in during):
        return False
    return any(abs((b - a) - period) > RHYTHM * period
               for (a, _), (b, _) in zip(during, during[1:]))


def whose_hole(sound, underruns, recorder, late=(), cycles=()):
    """Whose a holed or cut sound's fault is: "game" where the game's own stream ran dry while
    it played (`underruns`, game_underruns()), "server" where it ran dry because the server
    asked for nothing in time (`late`, server_late()) or where PipeWire's graph driver fell out
    of its rhythm with the game on time (`cycles`, driver_cycles()), "recorder" where the
    recording lost frames then (soundserver.lost_frames), else None: a hole nothing explains,
    which only the server or the game's mixing can have made."""
    began, ended = sound.span

    def then(times):
        return any(began <= t <= ended + REPORTED_WITHIN for t in times)
    if then(underruns):
        return "game"
    if then(late) or driver_out_of_rhythm(cycles, began, ended):
        return "server"
    if soundserver.lost_frames(recorder.snapshot()[1], began, ended) > 0:
        return "recorder"
    return None


def silent_runs(samples, first, last):
    """How many runs of at least HOLE frames of digital silence lie between two frames."""
    runs, quiet = 0, 0
    for i in range(first, last + 1):
        if samples[2 * i] == 0 and samples[2 * i + 1] == 0:
            quiet += 1
            if quiet == HOLE:
                runs += 1
        else:
            quiet = 0
    return runs


FLIP_TOP_BIT = bytes(b ^ 0x80 for b in range(256))


def stretches(path, block=441, threshold=300, gap=4):
    """The non-silent stretches of a raw unsigned 16-bit stereo file, as the game writes it
    through ALSA's file device, in order. A stretch ends after `gap` silent blocks of `block`
    frames."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    # Unsigned to signed: the top bit of each sample's high byte flipped.
    data = bytearray(data[:len(data) // 4 * 4])
    data[1::2] = data[1::2].translate(FLIP_TOP_BIT)
    samples = array.array("h")
    samples.frombytes(data)
    return stretches_of(samples, block, threshold, gap)


def recorded_stretches(recorder, threshold=300, gap=4):
    """The same in a sound server's recording so far (soundserver.Recorder), in 10 ms blocks:
    for a game whose play_sample calls no probe can log (the Windows game under Wine)."""
    return stretches_of(recorder.snapshot()[0], soundserver.RATE // 100, threshold, gap)


# How far apart two stretches' pans (share_left) may be and still be one sound's.
SAME_PAN = 0.1


def without_replays(found, block=soundserver.RATE // 100):
    """The sounds among stretches in order, and apart from them the replays: a stretch no
    longer than the sound before it (give or take a `block`) and panned as it is, which is a
    stale piece of that sound played again, as a ring buffer fed too late replays it (Allegro's
    DirectSound mixer under a busy Wine), not the next sound. Two of the game's sounds in a row
    never share a pan: the ball moves between them."""
    sounds, replays = [], []
    for stretch in found:
        last = sounds[-1] if sounds else None
        if last and stretch.frames <= last.frames + block and \
                abs(stretch.share_left() - last.share_left()) <= SAME_PAN:
            replays.append(stretch)
        else:
            sounds.append(stretch)
    return sounds, replays


def stretches_of(samples, block, threshold, gap, scale=1):
    """The stretches in signed interleaved stereo samples, their loudness in 16-bit units."""
    found, current, quiet = [], None, 0
    for start in range(0, len(samples) // 2, block):
        part = samples[2 * start:2 * (start + block)]
        left = max((abs(v) for v in part[0::2]), default=0)
        right = max((abs(v) for v in part[1::2]), default=0)
        if left > threshold or right > threshold:
            if current is None:
                current = Stretch(0, 0, 0, at=start)
                found.append(current)
            current.frames += block * (1 + quiet)
            current.left = max(current.left, left // scale)
            current.right = max(current.right, right // scale)
            quiet = 0
        elif current is not None:
            quiet += 1
            if quiet >= gap:
                current, quiet = None, 0
    # The last stretch may still be growing while the game plays it.
    return found if current is None else found[:-1]
