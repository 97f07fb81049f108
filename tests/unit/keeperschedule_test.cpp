// SPDX-License-Identifier: MIT
// When the sound driver's keeper tries a server again, and what its silence owes Allegro's
// mixer, played through runs of tries, opens and losses. A keeper that backs off from a quick
// refusal hears a server that comes up late; one that keeps its long wait after an open waits
// seconds after the next outage; one whose silence counts from before a loss mixes away, in
// one go, every sound playing when the server went.

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

#include "keeperschedule.h"

namespace {

using std::chrono::milliseconds;
using Clock = KeeperSchedule::Clock;

constexpr int rate = 44100;

// A try that took `took` ms and opened a stream or not, or the open stream lost.
struct Event {
    enum Kind { Try, Loss } kind;
    int took;
    bool opened;
};

Event refused() { return {Event::Try, 5, false}; }
Event unanswered() { return {Event::Try, 1000, false}; }
Event opened(int took) { return {Event::Try, took, true}; }
Event loss() { return {Event::Loss, 0, false}; }

// Plays `events` as the keeper does, each try begun as soon as it is due (looked at every
// 10 ms, as the keeper's silent steps do), playing for 5 s after each open; `now` is left at
// the last event's end.
void play(KeeperSchedule& schedule, Clock::time_point& now, const std::vector<Event>& events) {
    for (const Event& each : events) {
        if (each.kind == Event::Loss) {
            now += std::chrono::seconds(5);
            schedule.lost(now);
            continue;
        }
        for (int step = 0; step < 1000 && !schedule.tryDue(now); ++step)
            now += milliseconds(10);
        ASSERT_TRUE(schedule.tryDue(now)) << "no try due within 10 s";
        schedule.tried(now, now + milliseconds(each.took), each.opened);
        now += milliseconds(each.took);
    }
}

struct RetryCase {
    const char* what;
    std::vector<Event> events;
    int nextTryIn; // ms after the last event
};

const RetryCase retryCases[] = {
    {"the first try at once", {}, 0},
    {"a quick refusal: again soon", {refused()}, 300},
    {"quick refusals never back off", {refused(), refused(), refused(), refused()}, 300},
    {"a try nobody answered doubles the wait", {unanswered()}, 600},
    {"each one more doubles it again", {unanswered(), unanswered(), unanswered()}, 2400},
    {"up to 4.8 s", {unanswered(), unanswered(), unanswered(), unanswered()}, 4800},
    {"and no further",
     {unanswered(), unanswered(), unanswered(), unanswered(), unanswered(), unanswered()},
     4800},
    {"a quick refusal after unanswered ones starts again",
     {unanswered(), unanswered(), unanswered(), refused()},
     300},
    {"a loss: tried again at once",
     {unanswered(), unanswered(), unanswered(), unanswered(), opened(20), loss()},
     0},
    {"after an open, an outage's first unanswered try waits as the first did",
     {unanswered(), unanswered(), unanswered(), unanswered(), opened(800), loss(), unanswered()},
     600},
    {"after an open, a refusal waits as the first did",
     {unanswered(), unanswered(), unanswered(), unanswered(), opened(800), loss(), refused()},
     300},
};

std::ostream& operator<<(std::ostream& out, const RetryCase& c) { return out << c.what; }

class KeeperRetries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(KeeperRetries, TryAgainWhenTheScheduleSays) {
    KeeperSchedule schedule(rate);
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    schedule.begin(now);
    play(schedule, now, GetParam().events);
    const Clock::time_point end = now;
    for (int step = 0; step < 1000 && !schedule.tryDue(now); ++step)
        now += milliseconds(10);
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(now - end).count(), GetParam().nextTryIn)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Runs, KeeperRetries, ::testing::ValuesIn(retryCases));

struct WaitCase {
    int previous;
    int took;
    bool opened;
    int next;
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) {
    return out << c.previous << " ms, then a try of " << c.took << " ms"
               << (c.opened ? " that opened" : "");
}

class NextRetryWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(NextRetryWait, DoublesOnlyAfterATryNobodyAnswered) {
    const WaitCase& c = GetParam();
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(
                  nextRetryWait(milliseconds(c.previous), milliseconds(c.took), c.opened))
                  .count(),
              c.next)
        << c;
}

INSTANTIATE_TEST_SUITE_P(
    Tries, NextRetryWait,
    ::testing::Values(WaitCase{300, 0, false, 300}, WaitCase{2400, 499, false, 300},
                      WaitCase{300, 500, false, 600}, WaitCase{2400, 1000, false, 4800},
                      WaitCase{4800, 1000, false, 4800}, WaitCase{4800, 20, true, 300},
                      WaitCase{4800, 1900, true, 300}));

// The silence owes the frames of the time since it began, each once.
TEST(KeeperSilence, OwesEachFrameOfTheSilenceOnce) {
    KeeperSchedule schedule(rate);
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    schedule.begin(start);
    EXPECT_EQ(schedule.unheardDue(start), 0);
    EXPECT_EQ(schedule.unheardDue(start + milliseconds(10)), 441);
    EXPECT_EQ(schedule.unheardDue(start + milliseconds(10)), 0);
    EXPECT_EQ(schedule.unheardDue(start + milliseconds(1000)), rate - 441);
}

// A silence after a loss owes only the time since the loss: the seconds the stream played
// were heard.
TEST(KeeperSilence, BeginsAgainAtALoss) {
    KeeperSchedule schedule(rate);
    Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
    schedule.begin(now);
    now += milliseconds(100);
    schedule.unheardDue(now);
    schedule.tried(now, now, true);
    now += std::chrono::seconds(30);
    schedule.lost(now);
    EXPECT_EQ(schedule.unheardDue(now + milliseconds(10)), 441);
}

} // namespace
