// SPDX-License-Identifier: MIT
// What the PipeWire stream makes of what PipeWire tells it. A stream that fills the whole
// buffer puts the largest cycle's worth of sound ahead of the player at every cycle; one that
// misses a dropped stream, or takes another object's error for its own, stays silent or
// reopens a stream that played on; an open that gives up early never plays on a busy server.

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <pipewire/core.h>

#include "pipewirerules.h"

namespace {

struct FillCase {
    const char* what;
    uint64_t requested;
    uint32_t maxsize;
    uint32_t frames;
};

std::ostream& operator<<(std::ostream& out, const FillCase& c) { return out << c.what; }

class FramesToFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(FramesToFill, AsManyAsTheCycleAsksForWithinTheBuffer) {
    EXPECT_EQ(framesToFill(GetParam().requested, GetParam().maxsize, 4), GetParam().frames)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, FramesToFill,
    ::testing::Values(FillCase{"the game's quantum of a large buffer", 256, 32768, 256},
                      FillCase{"a server's larger quantum", 1024, 32768, 1024},
                      FillCase{"one frame", 1, 32768, 1},
                      FillCase{"exactly the buffer", 8192, 32768, 8192},
                      FillCase{"more than the buffer holds", 9000, 32768, 8192},
                      FillCase{"not said: the whole buffer", 0, 32768, 8192},
                      FillCase{"a buffer of a part frame", 0, 32770, 8192}));

struct StateCase {
    pw_stream_state state;
    bool loss;
};

std::ostream& operator<<(std::ostream& out, const StateCase& c) {
    return out << pw_stream_state_as_string(c.state);
}

class StreamStateIsLoss : public ::testing::TestWithParam<StateCase> {};

TEST_P(StreamStateIsLoss, OnlyAnErrorOrADisconnectionIsALoss) {
    EXPECT_EQ(streamStateIsLoss(GetParam().state), GetParam().loss)
        << pw_stream_state_as_string(GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(States, StreamStateIsLoss,
                         ::testing::Values(StateCase{PW_STREAM_STATE_ERROR, true},
                                           StateCase{PW_STREAM_STATE_UNCONNECTED, true},
                                           StateCase{PW_STREAM_STATE_CONNECTING, false},
                                           StateCase{PW_STREAM_STATE_PAUSED, false},
                                           StateCase{PW_STREAM_STATE_STREAMING, false}));

TEST(CoreErrorIsLoss, OnlyTheCoresOwnErrorEndsTheStream) {
    EXPECT_TRUE(coreErrorIsLoss(PW_ID_CORE));
    for (uint32_t other : {1u, 2u, 42u, static_cast<uint32_t>(PW_ID_ANY)})
        EXPECT_FALSE(coreErrorIsLoss(other)) << "an error about object " << other;
}

struct WaitCase {
    int waited; // ms
    bool goesOn;
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c) { return out << c.waited << " ms"; }

class PipeWireOpenWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(PipeWireOpenWait, ABusyServerHasASecondToMakeTheStream) {
    EXPECT_EQ(openWaitGoesOn(std::chrono::milliseconds(GetParam().waited)), GetParam().goesOn)
        << "after " << GetParam().waited << " ms";
}

INSTANTIATE_TEST_SUITE_P(Waits, PipeWireOpenWait,
                         ::testing::Values(WaitCase{0, true}, WaitCase{150, true},
                                           WaitCase{600, true}, WaitCase{999, true},
                                           WaitCase{1000, false}, WaitCase{5000, false}));

} // namespace
