// SPDX-License-Identifier: MIT
// The real-time priority the sound stream's thread takes by itself under the player's
// RLIMIT_RTPRIO: a limit of 1 to 19 is the most the player may have, and asking for more
// would be refused, leaving the thread at normal priority on a busy desktop.

#include <gtest/gtest.h>

#include "realtime.h"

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

} // namespace
