// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_KEEPERSCHEDULE_H
#define BRELLICOURT_KEEPERSCHEDULE_H

#include <chrono>

// The sound driver's keeper (sounddriver.cpp) apart from its threads: when it next tries to
// open a stream, and how much sound its silence owes Allegro's mixer. Every call is given the
// time, so that a unit table can play any run of tries, opens and losses through it.
class KeeperSchedule {
public:
    using Clock = std::chrono::steady_clock;

    // A try waited out its bound when it took this long: nobody answered.
    static constexpr Clock::duration unanswered = std::chrono::milliseconds(500);
    static constexpr Clock::duration firstWait = std::chrono::milliseconds(300);
    static constexpr Clock::duration mostWait = std::chrono::milliseconds(4800);

    // `rate`: the frames a second a stream would have taken.
    explicit KeeperSchedule(int rate) : rate_(rate) {}

    // The keeper starts: silent since `now`, with a try due at once.
    void begin(Clock::time_point now);
    bool tryDue(Clock::time_point now) const { return now >= nextTry_; }
    // A try began at `began` and ended at `ended`, and opened a stream or not.
    void tried(Clock::time_point began, Clock::time_point ended, bool opened);
    // The open stream went at `now`: silent from then on, with a try due at once.
    void lost(Clock::time_point now);
    // How many frames a stream would have taken since the silence began that have not been
    // mixed yet; they count as mixed from now on.
    long long unheardDue(Clock::time_point now);

    Clock::duration wait() const { return wait_; }

private:
    const int rate_;
    Clock::duration wait_ = firstWait;
    Clock::time_point nextTry_;
    Clock::time_point silentSince_;
    long long silentFrames_ = 0;
};

// The wait before the next try after one that took `took` and left the keeper waiting
// `previous` before it: a try nobody answered doubles it, up to mostWait, so that a hung
// server is not asked over and over; a quick refusal (nobody listening) or an open starts
// it again at firstWait, so that a server that comes up is heard soon.
KeeperSchedule::Clock::duration nextRetryWait(KeeperSchedule::Clock::duration previous,
                                              KeeperSchedule::Clock::duration took, bool opened);

#endif
