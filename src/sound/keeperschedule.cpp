// SPDX-License-Identifier: MIT
#include "keeperschedule.h"

using Clock = KeeperSchedule::Clock;

Clock::duration nextRetryWait(Clock::duration previous, Clock::duration took, bool opened) {
    if (opened || took < KeeperSchedule::unanswered)
        return KeeperSchedule::firstWait;
    // Unanswered tries in a row, from 300 ms, give waits of 600, 1200, 2400 and then 4800 ms.
    return previous * 2 < KeeperSchedule::mostWait ? previous * 2 : KeeperSchedule::mostWait;
}

void KeeperSchedule::begin(Clock::time_point now) {
    wait_ = firstWait;
    nextTry_ = now;
    silentSince_ = now;
    silentFrames_ = 0;
}

void KeeperSchedule::tried(Clock::time_point began, Clock::time_point ended, bool opened) {
    wait_ = nextRetryWait(wait_, ended - began, opened);
    // Counted from the try's end, so that a slow try does not use up its own wait.
    nextTry_ = ended + wait_;
}

void KeeperSchedule::lost(Clock::time_point now) {
    nextTry_ = now;
    silentSince_ = now;
    silentFrames_ = 0;
}

long long KeeperSchedule::unheardDue(Clock::time_point now) {
    const long long elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(now - silentSince_).count();
    // Reckoned from the start of the silence, so that rounding does not add up: at 44100, ten
    // calls 1 ms apart give 441 frames, not 440.
    const long long due = elapsed * rate_ / 1000000 - silentFrames_;
    if (due <= 0)
        return 0;
    silentFrames_ += due;
    return due;
}
