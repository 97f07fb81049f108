// SPDX-License-Identifier: MIT
// The real-time priority the sound stream's thread takes by itself under the player's
// RLIMIT_RTPRIO: a limit of 1 to 19 is the most the player may have, and asking for more
// would be refused, leaving the thread at normal priority on a busy desktop; and the limit on
// how long it may run, which the desktop's broker asks of the processes it promotes.

#include <gtest/gtest.h>

#include "realtime.h"
#include "realtimekit.h"

namespace {

struct LimitCase {
    unsigned long limit;
    int priority;
};

class OwnRealtimePriority : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OwnRealtimePriority, StaysWithinThePlayersLimit) {
    EXPECT_EQ(ownRealtimePriority(GetParam().limit), GetParam().priority)
        << "RLIMIT_RTPRIO " << GetParam().limit;
}

INSTANTIATE_TEST_SUITE_P(Limits, OwnRealtimePriority,
                         ::testing::Values(LimitCase{0, 20}, LimitCase{1, 1}, LimitCase{10, 10},
                                           LimitCase{19, 19}, LimitCase{20, 20}, LimitCase{95, 20},
                                           LimitCase{~0UL, 20}));

// The broker promotes only a process whose threads may not run at real-time priority for
// longer than its limit; one that lowered its own limit further is left as it is, and one
// taken as within when it is not would be refused.
struct RunLimitCase {
    rlim_t hardLimit;
    bool within;
};

class RealtimeRunWithin : public ::testing::TestWithParam<RunLimitCase> {};

TEST_P(RealtimeRunWithin, KeepsOnlyALimitAsLowAsTheBrokers) {
    EXPECT_EQ(realtimeRunWithin(GetParam().hardLimit, 200000), GetParam().within)
        << "RLIMIT_RTTIME " << GetParam().hardLimit << " against 200000";
}

INSTANTIATE_TEST_SUITE_P(Limits, RealtimeRunWithin,
                         ::testing::Values(RunLimitCase{RLIM_INFINITY, false},
                                           RunLimitCase{200001, false}, RunLimitCase{200000, true},
                                           RunLimitCase{50000, true}, RunLimitCase{0, true}));

} // namespace
