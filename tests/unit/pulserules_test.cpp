// SPDX-License-Identifier: MIT
// How much the PulseAudio stream keeps and whose its underflows are, fed the server's
// callbacks as an idle machine and a busy one time them: a margin that never grows is heard
// as holes on a busy machine, one that never shrinks as sound late for the rest of the game,
// and an underflow laid at the wrong door sends the report's reader after the wrong program.

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

#include "pulserules.h"

namespace {

constexpr int quantum = 256;
constexpr int rate = 44100;
constexpr long long ms = 1000000LL;
// A callback's worth of frames at the stream's rate: the pace of a server that keeps up.
constexpr long long pace = 1000000000LL * quantum / rate;

struct Callback {
    bool dry; // an underflow; else the server asking for sound
    long long at;
};

std::vector<Callback> paced(long long from, long long to) {
    std::vector<Callback> asks;
    for (long long at = from; at <= to; at += pace)
        asks.push_back({false, at});
    return asks;
}

std::vector<Callback> asks(std::initializer_list<long long> times) {
    std::vector<Callback> found;
    for (long long at : times)
        found.push_back({false, at});
    return found;
}

Callback dry(long long at) { return {true, at}; }

std::vector<Callback> operator+(std::vector<Callback> a, const std::vector<Callback>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Callback> operator+(std::vector<Callback> a, Callback b) {
    a.push_back(b);
    return a;
}

struct MarginCase {
    const char* what;
    uint32_t keptBefore; // what the stream before had come to; 0: the game's first stream
    bool answersAtOnce;
    std::vector<Callback> callbacks;
    uint32_t kept;
    long underruns;
    long late;
};

std::ostream& operator<<(std::ostream& out, const MarginCase& c) { return out << c.what; }

const MarginCase marginCases[] = {
    {"the game's first stream keeps three callbacks' worth", 0, true, paced(0, 100 * ms), 3, 0, 0},
    {"a stream after one that grew keeps as much, with none of its underruns", 12, true,
     paced(0, 100 * ms), 12, 0, 0},
    {"an underflow with the server at its pace is the game's, and doubles the margin", 0, true,
     paced(0, 100 * ms) + dry(100 * ms), 6, 1, 0},
    {"two double it twice", 0, true,
     paced(0, 100 * ms) + dry(100 * ms) + paced(101 * ms, 200 * ms) + dry(200 * ms), 12, 2, 0},
    {"it grows up to 24 callbacks and no further", 0, false,
     paced(0, 100 * ms) + dry(100 * ms) + dry(200 * ms) + dry(300 * ms) + dry(400 * ms), 24, 4, 0},
    {"the server silent for half the margin before it is the server's", 0, true,
     paced(0, 100 * ms) + dry(100 * ms + 2 * pace), 6, 1, 1},
    {"silent for less than half of it, the game's", 0, true,
     paced(0, 100 * ms) + dry(100 * ms + pace), 6, 1, 0},
    {"with the game's thread not real-time every underflow is the game's", 0, false,
     paced(0, 100 * ms) + dry(150 * ms), 6, 1, 0},
    {"one within the margin of a late one is the same dry spell", 0, true,
     paced(0, 100 * ms) + dry(150 * ms) + dry(160 * ms), 12, 2, 2},
    {"one long after a late one, the server at its pace again, is the game's", 0, true,
     paced(0, 100 * ms) + dry(150 * ms) + paced(151 * ms, 2000 * ms) + dry(2000 * ms), 12, 2, 1},
    {"the margin stays for 20 s without an underflow", 24, true,
     asks({0, 2500 * ms, 10000 * ms, 19999 * ms}), 24, 0, 0},
    {"after 20 s without one it is halved", 24, true, asks({0, 20000 * ms}), 12, 0, 0},
    {"halved by halves, 20 s apart", 24, true, asks({20000 * ms, 30000 * ms, 40000 * ms}), 6, 0, 0},
    {"halved down to the first three and no further", 24, true,
     asks({20000 * ms, 40000 * ms, 60000 * ms, 80000 * ms, 100000 * ms}), 3, 0, 0},
    {"an underflow starts the 20 s again", 0, false,
     paced(0, 100 * ms) + dry(100 * ms) + dry(10000 * ms) + asks({20000 * ms, 29999 * ms}), 12, 2,
     0},
};

class Margin : public ::testing::TestWithParam<MarginCase> {};

TEST_P(Margin, FollowsTheServersCallbacks) {
    const MarginCase& c = GetParam();
    PulseMargin margin =
        c.keptBefore ? PulseMargin(quantum, rate, 0, c.keptBefore) : PulseMargin(quantum, rate, 0);
    for (const Callback& each : c.callbacks) {
        const uint32_t before = margin.kept();
        const bool changed =
            each.dry ? margin.ranDry(each.at, c.answersAtOnce) : margin.asked(each.at);
        // What the stream asks the server for again, only when it changed.
        EXPECT_EQ(changed, margin.kept() != before);
    }
    EXPECT_EQ(margin.kept(), c.kept);
    EXPECT_EQ(margin.underruns(), c.underruns);
    EXPECT_EQ(margin.late(), c.late);
}

INSTANTIATE_TEST_SUITE_P(CallbackTimings, Margin, ::testing::ValuesIn(marginCases));

struct WaitCase {
    long long waited;
    bool waits;
};

class PulseOpenWait : public ::testing::TestWithParam<WaitCase> {};

// A server on a busy machine takes some hundreds of milliseconds to answer, and is waited for;
// one that answers in no second is stopped or hung.
TEST_P(PulseOpenWait, LastsASecond) {
    EXPECT_EQ(openStillWaits(GetParam().waited), GetParam().waits)
        << GetParam().waited / ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(Waited, PulseOpenWait,
                         ::testing::Values(WaitCase{0, true}, WaitCase{500 * ms, true},
                                           WaitCase{999 * ms, true}, WaitCase{1000 * ms, false},
                                           WaitCase{5000 * ms, false}));

} // namespace
