// SPDX-License-Identifier: MIT
// One game tick: edges, serves, paddle contacts, sounds and keys, driven through the real
// updateGame with the play_sample calls observed.

#include <vector>

#include "game_fixture.h"

namespace {

using Sounds = std::vector<SoundCall>;

// A ball in play far from both paddles, run for a number of ticks.
struct EdgeCase {
    const char* what;
    float x, y, dx, dy;
    int ticks;
    float endX, endY, endDY;
    bool endActive;
    char sound; // 'o' off at 1000, 'b' edge beep at 4000, '-' none
    int pan;
};

std::ostream& operator<<(std::ostream& os, const EdgeCase& c) { return os << c.what; }

const EdgeCase edgeCases[] = {
    // what                          x      y      dx   dy  n  endX    endY  endDY active  s  pan
    {"right: leaves at 779", 779.0f, 100.0f, 3, 3, 1, 778.0f, 103.0f, 3, false, 'o', 259},
    {"right: 778 stays in play", 778.0f, 100.0f, 3, 3, 1, 781.0f, 103.0f, 3, true, '-', 0},
    {"right: 777 leaves a tick later", 777.0f, 100.0f, 3, 3, 2, 778.0f, 106.0f, 3, false, 'o', 260},
    {"left: leaves at 0", 0.0f, 100.0f, -3, 3, 1, 1.0f, 103.0f, 3, false, 'o', 0},
    {"left: 1 moves on to -2", 1.0f, 100.0f, -3, 3, 1, -2.0f, 103.0f, 3, true, '-', 0},
    {"left: -2 leaves with pan 0", 1.0f, 100.0f, -3, 3, 2, 1.0f, 106.0f, 3, false, 'o', 0},
    {"left: 0.5 is tested as a float", 0.5f, 100.0f, -3, 3, 1, -2.5f, 103.0f, 3, true, '-', 0},
    {"left: -3 gives a negative pan", -3.0f, 100.0f, -3, 3, 1, 1.0f, 103.0f, 3, false, 'o', -1},
    {"bottom: bounces at 578", 300.0f, 578.0f, 3, 3, 1, 306.0f, 575.0f, -3, true, 'b', 100},
    {"bottom: 577 bounces a tick later", 300.0f, 577.0f, 3, 3, 1, 303.0f, 580.0f, 3, true, '-', 0},
    {"top: bounces at 0", 300.0f, 0.0f, 3, -3, 1, 306.0f, 3.0f, 3, true, 'b', 100},
    {"top: 1 reaches -2 first", 300.0f, 1.0f, 3, -3, 1, 303.0f, -2.0f, -3, true, '-', 0},
    {"top: -2 bounces back to 3", 300.0f, 1.0f, 3, -3, 2, 309.0f, 3.0f, 3, true, 'b', 101},
};

class EdgeTest : public GameTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeTest, BallMeetsTheEdgesOneTickLate) {
    const EdgeCase& c = GetParam();
    place(c.x, c.y, c.dx, c.dy);
    for (int i = 0; i < c.ticks; ++i)
        tick();
    EXPECT_EQ(ball.getX(), c.endX);
    EXPECT_EQ(ball.getY(), c.endY);
    EXPECT_EQ(ball.getDX(), c.dx) << "only the paddles and serves set dx";
    EXPECT_EQ(ball.getDY(), c.endDY);
    EXPECT_EQ(ball.isActive(), c.endActive);
    Sounds expected;
    if (c.sound == 'o')
        expected.push_back(offAt(c.pan));
    if (c.sound == 'b')
        expected.push_back(edgeBeepAt(c.pan));
    EXPECT_EQ(soundCalls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeTest, ::testing::ValuesIn(edgeCases));

TEST_F(GameTest, BallOutOfPlayNeitherMovesNorSounds) {
    // Where balls leave play: beside an edge, and near each corner, where a ball in play
    // would bounce off the top or the bottom at once.
    const float places[][2] = {{778.0f, 200.0f}, {778.0f, 580.0f}, {778.0f, -1.0f},
                               {1.0f, 590.0f},   {1.0f, 0.0f},     {1.0f, -2.0f}};
    for (const auto& at : places) {
        SCOPED_TRACE(testing::Message() << "out of play at " << at[0] << ", " << at[1]);
        place(at[0], at[1], 3, 3, false);
        soundCalls().clear();
        for (int i = 0; i < 5; ++i)
            tick();
        EXPECT_EQ(ball.getX(), at[0]);
        EXPECT_EQ(ball.getY(), at[1]);
        EXPECT_EQ(ball.getDY(), 3.0f);
        EXPECT_FALSE(ball.isActive());
        EXPECT_TRUE(soundCalls().empty());
    }
}

struct ServeCase {
    const char* what;
    float outX, outY, dy;
    float servedDX, endX, endY, endDY;
    char sound; // 'b' edge beep in the serve's own tick, '-' none
    int pan;
};

std::ostream& operator<<(std::ostream& os, const ServeCase& c) { return os << c.what; }

const ServeCase serveCases[] = {
    // what                            outX    outY   dy  sdx  endX   endY    endDY s  pan
    {"left at the right: paddle 0", 778.0f, 300.0f, 3, 3, 63.0f, 293.0f, 3, '-', 0},
    {"left at the left: paddle 1", 1.0f, 300.0f, -3, -3, 714.0f, 287.0f, -3, '-', 0},
    {"exactly half way: paddle 1", 400.0f, 300.0f, 3, -3, 714.0f, 293.0f, 3, '-', 0},
    {"just past half way: paddle 0", 400.5f, 300.0f, 3, 3, 63.0f, 293.0f, 3, '-', 0},
    {"bottom corner bounces at once", 778.0f, 580.0f, 3, 3, 66.0f, 575.0f, -3, 'b', 259},
    {"top corner bounces at once", 1.0f, -1.0f, -3, -3, 711.0f, 3.0f, 3, 'b', 0},
};

class ServeTest : public GameTest, public ::testing::WithParamInterface<ServeCase> {};

TEST_P(ServeTest, SpaceServesFromTheFarPaddleAndTheBallMovesAtOnce) {
    const ServeCase& c = GetParam();
    place(c.outX, c.outY, -c.servedDX, c.dy, false);
    hold(KEY_SPACE);
    tick();
    EXPECT_TRUE(ball.isActive());
    EXPECT_EQ(ball.getDX(), c.servedDX);
    EXPECT_EQ(ball.getX(), c.endX);
    EXPECT_EQ(ball.getY(), c.endY);
    EXPECT_EQ(ball.getDY(), c.endDY);
    Sounds expected;
    if (c.sound == 'b')
        expected.push_back(edgeBeepAt(c.pan));
    EXPECT_EQ(soundCalls(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServeTest, ::testing::ValuesIn(serveCases));

TEST_F(GameTest, ServedBallIsPlacedByTheServingPaddlesOwnPosition) {
    // The paddles at different heights, so that a ball placed by the other one is seen.
    const struct {
        float outX;
        int y0, y1;
        float endX, endY;
    } serves[] = {
        // Left paddle: x 60, y 100 + 15, then the serve's own move.
        {778.0f, 100, 400, 63.0f, 118.0f},
        // Right paddle: x 739 - 1 - 21 = 717, y 400 + 15, then the move.
        {1.0f, 100, 400, 714.0f, 418.0f},
        {1.0f, 400, 100, 714.0f, 118.0f},
    };
    for (const auto& s : serves) {
        SCOPED_TRACE(testing::Message()
                     << "out at " << s.outX << ", paddles at " << s.y0 << " and " << s.y1);
        paddle(0).setY(s.y0);
        paddle(1).setY(s.y1);
        place(s.outX, 300.0f, 3, 3, false);
        hold(KEY_SPACE);
        tick();
        EXPECT_EQ(ball.getX(), s.endX);
        EXPECT_EQ(ball.getY(), s.endY);
    }
}

TEST_F(GameTest, SpaceHeldServesAgainTheTickAfterTheBallLeaves) {
    place(779.0f, 100.0f, 3, 3);
    hold(KEY_SPACE);
    tick();
    EXPECT_FALSE(ball.isActive());
    tick();
    EXPECT_TRUE(ball.isActive());
    EXPECT_EQ(ball.getX(), 63.0f);
}

TEST_F(GameTest, SpaceWhileInPlayChangesNothing) {
    place(300.0f, 200.0f, -3, 3);
    hold(KEY_SPACE);
    tick();
    EXPECT_EQ(ball.getX(), 297.0f);
    EXPECT_EQ(ball.getY(), 203.0f);
    EXPECT_EQ(ball.getDX(), -3.0f);
    EXPECT_TRUE(soundCalls().empty());
}

TEST_F(GameTest, EachTimerCallbackOwesExactlyOneTickAndTheCloseButtonOnlyRequestsQuit) {
    pendingTicks = 0;
    onTimerTick();
    EXPECT_EQ(pendingTicks, 1);
    onTimerTick();
    EXPECT_EQ(pendingTicks, 2);
    EXPECT_FALSE(quitRequested);
    onCloseButton();
    EXPECT_TRUE(quitRequested);
    EXPECT_EQ(pendingTicks, 2);
    pendingTicks = 0;
}

TEST_F(GameTest, EscRequestsQuitAndTheTickStillRunsInFull) {
    place(779.0f, 100.0f, 3, 3);
    hold(KEY_ESC);
    hold(KEY_Z);
    tick();
    EXPECT_TRUE(quitRequested);
    EXPECT_FALSE(ball.isActive());
    EXPECT_EQ(soundCalls(), Sounds{offAt(259)});
    EXPECT_EQ(paddle(0).getY(), 280);
}

struct PaddleCase {
    const char* what;
    int startY;
    bool up, down;
    int endY;
};

std::ostream& operator<<(std::ostream& os, const PaddleCase& c) { return os << c.what; }

const PaddleCase paddleCases[] = {
    {"up moves 5", 275, true, false, 270},
    {"down moves 5", 275, false, true, 280},
    {"both held: stays", 275, true, true, 275},
    {"545 down reaches the limit", 545, false, true, 549},
    {"544 down lands on 549", 544, false, true, 549},
    {"549 down stays", 549, false, true, 549},
    {"3 up stops at 0", 3, true, false, 0},
    {"0 up stays", 0, true, false, 0},
    {"700 is clamped with no key", 700, false, false, 549},
    {"-20 is clamped with no key", -20, false, false, 0},
};

class PaddleKeysTest : public GameTest, public ::testing::WithParamInterface<PaddleCase> {};

TEST_P(PaddleKeysTest, EachPaddleAnswersOnlyToItsOwnKeysAndStaysOnTheField) {
    const PaddleCase& c = GetParam();
    struct {
        int index, upKey, downKey;
    } const sides[] = {{0, KEY_A, KEY_Z}, {1, KEY_6_PAD, KEY_3_PAD}};
    for (const auto& side : sides) {
        paddle(0).setY(c.startY);
        paddle(1).setY(c.startY);
        std::memset(const_cast<char*>(key), 0, KEY_MAX);
        hold(side.upKey, c.up);
        hold(side.downKey, c.down);
        // Keys the game must ignore, the keypad's own up and down among them.
        hold(KEY_8_PAD);
        hold(KEY_2_PAD);
        hold(KEY_UP);
        hold(KEY_DOWN);
        tick();
        const int other = 1 - side.index;
        const int otherEnd = c.startY >= 550 ? 549 : std::max(c.startY, 0);
        EXPECT_EQ(paddle(side.index).getY(), c.endY) << "paddle " << side.index;
        EXPECT_EQ(paddle(other).getY(), otherEnd) << "paddle " << other;
        EXPECT_EQ(paddle(side.index).getX(), side.index == 0 ? 50 : 739);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PaddleKeysTest, ::testing::ValuesIn(paddleCases));

TEST_F(GameTest, WithoutAGraphicsModePaddlesEndAtZeroAndSoundsAreCentred) {
    resizeScreen(0, 0);
    paddle(0).setY(275);
    paddle(1).setY(-20);
    place(0.0f, 10.0f, 3, 3);
    tick();
    EXPECT_EQ(paddle(0).getY(), 0);
    EXPECT_EQ(paddle(1).getY(), 0);
    // With no screen width every x is at or beyond the right edge.
    EXPECT_EQ(soundCalls(), Sounds{offAt(128)});
}

TEST_F(GameTest, NarrowScreenGivesACentredPanInsteadOfADivisionByZero) {
    resizeScreen(200, 600);
    place(190.0f, 100.0f, 3, 3);
    tick();
    EXPECT_EQ(soundCalls(), Sounds{offAt(128)});
}

// A "paddle.bmp" of another size than the generated 10 x 50: the contact test and the serve
// follow the image's height, the limit of the paddles' travel stays the fixed 50.
struct PaddleSizeCase {
    const char* what;
    int height;
    float contactY; // a ball at x 55 and this y, against paddle 0 at y 275 ...
    int contact;    // ... gives this code
    float servedY;  // a ball served from paddle 0 at y 275, before its move
};

std::ostream& operator<<(std::ostream& os, const PaddleSizeCase& c) { return os << c.what; }

const PaddleSizeCase paddleSizeCases[] = {
    // 10 x 80: bottom 355. A ball whose bottom is 355 lies within it, one lower meets its
    // lower end; served level with its middle, 275 + 40 - 10.
    {"80 high: bottom 355 is the middle", 80, 334.0f, ContactMiddle, 305.0f},
    {"80 high: bottom 356 is the lower end", 80, 335.0f, ContactLowerEnd, 305.0f},
    // 10 x 30: bottom 305; served at 275 + 15 - 10.
    {"30 high: bottom 305 is the middle", 30, 284.0f, ContactMiddle, 280.0f},
    {"30 high: bottom 306 is the lower end", 30, 285.0f, ContactLowerEnd, 280.0f},
    {"30 high: top 306 misses it", 30, 306.0f, ContactNone, 280.0f},
};

class PaddleSizeTest : public GameTest, public ::testing::WithParamInterface<PaddleSizeCase> {
protected:
    PaddleSizeTest() : GameTest(10, GetParam().height) {}
};

TEST_P(PaddleSizeTest, RulesFollowThePaddleImagesHeightButNotItsTravel) {
    const PaddleSizeCase& c = GetParam();
    ASSERT_TRUE(paddleImage);
    ASSERT_EQ(paddle(0).getHeight(), c.height);
    place(55.0f, c.contactY, -3, 3);
    EXPECT_EQ(checkCollision(ball, paddle(0)), c.contact);

    place(778.0f, 300.0f, 3, 0, false);
    hold(KEY_SPACE);
    tick();
    EXPECT_EQ(ball.getX(), 63.0f);
    EXPECT_EQ(ball.getY(), c.servedY);

    // A tall paddle reaches below the bottom edge: 549 + 80 is 629.
    hold(KEY_SPACE, false);
    paddle(0).setY(545);
    hold(KEY_Z);
    tick();
    EXPECT_EQ(paddle(0).getY(), 549);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaddleSizeTest, ::testing::ValuesIn(paddleSizeCases));

struct ContactResponseCase {
    const char* what;
    int paddleIndex;
    float x, y, dx, dy;
    float endX, endY, endDX, endDY;
    int pan;
};

std::ostream& operator<<(std::ostream& os, const ContactResponseCase& c) { return os << c.what; }

const ContactResponseCase contactResponseCases[] = {
    // what                    p  x       y       dx  dy  endX    endY    edx edy pan
    {"paddle 0 upper end", 0, 63.0f, 268.0f, -3, 3, 63.0f, 268.0f, 3, -3, 21},
    {"paddle 0 lower end", 0, 63.0f, 308.0f, -3, -3, 63.0f, 308.0f, 3, 3, 21},
    {"paddle 0 middle, touching", 0, 63.0f, 290.0f, -3, 3, 63.0f, 296.0f, 3, 3, 21},
    {"paddle 1 upper end", 1, 715.0f, 268.0f, 3, 3, 715.0f, 268.0f, -3, -3, 238},
    {"paddle 1 lower end", 1, 715.0f, 308.0f, 3, -3, 715.0f, 308.0f, -3, 3, 238},
    {"paddle 1 middle, touching", 1, 715.0f, 290.0f, 3, -3, 715.0f, 284.0f, -3, -3, 238},
};

class ContactResponseTest : public GameTest,
                            public ::testing::WithParamInterface<ContactResponseCase> {};

TEST_P(ContactResponseTest, PaddleTurnsTheBallMovesItOnceMoreAndBeeps) {
    const ContactResponseCase& c = GetParam();
    place(c.x, c.y, c.dx, c.dy);
    tick();
    EXPECT_EQ(ball.getX(), c.endX);
    EXPECT_EQ(ball.getY(), c.endY);
    EXPECT_EQ(ball.getDX(), c.endDX);
    EXPECT_EQ(ball.getDY(), c.endDY);
    EXPECT_EQ(soundCalls(), Sounds{paddleBeepAt(c.pan)});
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactResponseTest, ::testing::ValuesIn(contactResponseCases));

TEST_F(GameTest, BallStillTouchingIsTurnedAgainEveryTick) {
    // Inside the paddle's columns: each tick finds the contact again, however it moved.
    place(45.0f, 290.0f, -3, 3);
    std::vector<size_t> beepsPerTick;
    for (int i = 0; i < 5; ++i) {
        soundCalls().clear();
        tick();
        beepsPerTick.push_back(soundCalls().size());
    }
    EXPECT_EQ(beepsPerTick, (std::vector<size_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(ball.getX(), 66.0f);
    EXPECT_EQ(ball.getDY(), 3.0f);
}

TEST_F(GameTest, EdgeBounceAndPaddleContactBothSoundInOneTick) {
    paddle(0).setY(549);
    place(63.0f, 578.0f, -3, 3);
    tick();
    EXPECT_EQ(soundCalls(), (Sounds{edgeBeepAt(21), paddleBeepAt(21)}));
    EXPECT_EQ(ball.getX(), 60.0f);
    EXPECT_EQ(ball.getY(), 572.0f);
}

TEST_F(GameTest, FirstBallOfTheGameCrossesTheFieldAndLeavesAtTheRight) {
    // From the constructor's (10, 10) moving (3, 3), with paddles kept out of the way.
    paddle(0).setX(-100);
    paddle(1).setX(-100);
    const int ticks = tickUntil([&] { return !ball.isActive(); }, 1000);
    // Three pixels a tick, plus the second move of the one bottom bounce on the way: x is 781
    // at the start of tick 257, which takes it out.
    EXPECT_EQ(ticks, 257);
    EXPECT_EQ(ball.getX(), 778.0f);
    ASSERT_FALSE(soundCalls().empty());
    EXPECT_EQ(soundCalls().back(), offAt(260));
}

} // namespace
