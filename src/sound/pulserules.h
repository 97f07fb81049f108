// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_PULSERULES_H
#define BRELLICOURT_PULSERULES_H

#include <cstdint>

// The PulseAudio stream's rules (pulsestream.cpp) on their own, fed the times of the server's
// callbacks (CLOCK_MONOTONIC ns), so that the unit cases go through them with the timings of
// an idle machine and of a busy one.

// How much sound the stream asks the server to keep, in callbacks' worth, and whose each
// underflow is. Three callbacks' worth at first, so that a late callback on a busy machine is
// covered instead of heard as a hole. Each time the stream runs dry all the same (on a busy
// machine the server's requests come late, its own threads kept waiting), twice as much, up
// to 24 callbacks (139 ms at 256 frames, 44.1 kHz), as desktop audio clients grow theirs, and
// the streams opened after it start there: an idle machine keeps the first few milliseconds,
// a busy one soon has enough. After 20 s without one, half as much again, down to the first
// three, as PulseAudio's own sinks lower their margin: one stall of a machine otherwise idle
// does not leave the sound late for the rest of the game. Called on the stream's mainloop
// thread, under the mainloop's lock.
class PulseMargin {
public:
    static constexpr uint32_t firstCallbacks = 3;
    static constexpr uint32_t mostCallbacks = 24;
    static constexpr long long steadyBeforeLess = 20000000000LL;

    // A stream of `callbackFrames` a callback at `rate` frames a second, opened at `now`,
    // keeping `kept` callbacks' worth: what the stream before it had come to, or the first
    // three for the game's first.
    PulseMargin(int callbackFrames, int rate, long long now, uint32_t kept = firstCallbacks);

    // Callbacks' worth the server is to keep.
    uint32_t kept() const { return kept_; }
    // The server asked for sound at `now`; true when kept() is less from now.
    bool asked(long long now);
    // The server found the stream empty at `now` and played silence. `answersAtOnce`: the
    // stream's thread runs at real-time priority, so that it answers the server's requests at
    // once however busy the machine; only then can an underflow be laid at the server's door.
    // True when kept() is more from now.
    bool ranDry(long long now, bool answersAtOnce);
    // Since the stream opened: every underflow, and those of them the server brought on itself.
    long underruns() const { return underruns_; }
    long late() const { return late_; }

private:
    bool serverAskedLate(long long now) const;

    static constexpr unsigned askedKept = 16;
    int callbackFrames_;
    int rate_;
    uint32_t kept_;
    // Since when the stream has neither run dry nor changed what it keeps.
    long long steadySince_;
    // When the server last asked for sound, the last few times.
    long long askedAt_[askedKept] = {};
    unsigned askedCount_ = 0;
    long long lateAt_ = 0; // the last underflow the server brought on itself
    long underruns_ = 0;
    long late_ = 0;
};

// Whether an open still waits on the server, `waited` ns after it began to wait for the
// connection, or for the stream: a server that is stopped, or still starting, takes the
// connection and answers late or never, and is given up on after a second.
bool openStillWaits(long long waited);

#endif
