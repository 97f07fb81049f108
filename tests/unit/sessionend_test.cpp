// SPDX-License-Identifier: MIT
// How Windows ends the game: the session's end and a console's events request the quit as
// the close button does, and the ones after which Windows ends the process wait for the
// game's normal end first.

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "game.h"
#include "sessionend.h"

namespace {

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override { quitRequested = false; }
    void TearDown() override { quitRequested = false; }
};

TEST_F(SessionEndTest, ASessionThatMayEndIsAnsweredYesAndTheGamePlaysOnUntilItEnds) {
    int result = -1;
    EXPECT_EQ(onSessionMessage(nullptr, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, &result), 0);
    EXPECT_EQ(result, TRUE);
    EXPECT_FALSE(quitRequested);
    // Another program refused: the session goes on.
    EXPECT_EQ(onSessionMessage(nullptr, WM_ENDSESSION, FALSE, 0, &result), 0);
    EXPECT_FALSE(quitRequested);
}

TEST_F(SessionEndTest, OtherWindowMessagesAreLeftToAllegro) {
    for (UINT message : {WM_CLOSE, WM_ACTIVATE, WM_PAINT, WM_KEYDOWN}) {
        int result = -1;
        EXPECT_EQ(onSessionMessage(nullptr, message, 0, 0, &result), 1) << message;
        EXPECT_EQ(result, -1);
    }
    EXPECT_FALSE(quitRequested);
}

// Each interrupt: the first asks for the quit, the second is left to the default handler,
// which ends the process at once, as a second signal does on Linux.
TEST_F(SessionEndTest, ConsoleInterruptsRequestTheQuitAndASecondOneEndsAtOnce) {
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        quitRequested = false;
        EXPECT_TRUE(onConsoleEvent(event)) << event;
        EXPECT_TRUE(quitRequested);
        EXPECT_FALSE(onConsoleEvent(event)) << event;
    }
}

// Runs first of the waiting cases: the normal end, once come, stays come.
TEST_F(SessionEndTest, TheSessionsEndWaitsForTheGamesNormalEndThenTheConsolesDoNot) {
    std::atomic<bool> answered{false};
    std::thread window([&] {
        int result = -1;
        onSessionMessage(nullptr, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, &result);
        answered = true;
    });
    for (int i = 0; i < 2000 && !quitRequested; ++i)
        Sleep(1);
    EXPECT_TRUE(quitRequested);
    Sleep(50);
    EXPECT_FALSE(answered) << "answered before the game had ended";
    onNormalEnd();
    window.join();
    EXPECT_TRUE(answered);
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        quitRequested = false;
        EXPECT_TRUE(onConsoleEvent(event)) << event;
        EXPECT_TRUE(quitRequested);
    }
}

} // namespace
