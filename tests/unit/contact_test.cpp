// SPDX-License-Identifier: MIT
// The ball-paddle contact test, case by case, on the game's sizes: a 10 x 50 paddle at
// (50, 275) (left 50, right 60, top 275, bottom 325) and a 21 x 21 ball, unless a case says
// otherwise.

#include <gtest/gtest.h>

#include "game.h"
#include "support.h"

namespace {

struct ContactCase {
    const char* what;
    float ballX, ballY;
    int ballHeight; // image height; the width is always 21
    int paddleX, paddleY;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const ContactCase& c) { return os << c.what; }

const ContactCase contactCases[] = {
    // what                                   ballX  ballY  h   px  py   code
    {"left edge on paddle's right edge", 60.0f, 290.0f, 21, 50, 275, ContactMiddle},
    {"fraction truncated, still touching", 60.9f, 290.0f, 21, 50, 275, ContactMiddle},
    {"one column right of the paddle", 61.0f, 290.0f, 21, 50, 275, ContactNone},
    {"right edge on paddle's left edge", 29.0f, 290.0f, 21, 50, 275, ContactMiddle},
    {"one column left of the paddle", 28.0f, 290.0f, 21, 50, 275, ContactNone},
    {"left of paddle, fraction truncated", 28.9f, 290.0f, 21, 50, 275, ContactNone},
    {"tops level is middle, not upper", 55.0f, 275.0f, 21, 50, 275, ContactMiddle},
    {"top one above the paddle's", 55.0f, 274.0f, 21, 50, 275, ContactUpperEnd},
    {"top 274.9 truncates to 274", 55.0f, 274.9f, 21, 50, 275, ContactUpperEnd},
    {"bottom touches the paddle's top", 55.0f, 254.0f, 21, 50, 275, ContactUpperEnd},
    {"one row above the paddle", 55.0f, 253.0f, 21, 50, 275, ContactNone},
    {"bottoms level", 55.0f, 304.0f, 21, 50, 275, ContactMiddle},
    {"bottom one below the paddle's", 55.0f, 305.0f, 21, 50, 275, ContactLowerEnd},
    {"top touches the paddle's bottom", 55.0f, 325.0f, 21, 50, 275, ContactLowerEnd},
    {"one row below the paddle", 55.0f, 326.0f, 21, 50, 275, ContactNone},
    {"corners touch only", 29.0f, 254.0f, 21, 50, 275, ContactUpperEnd},
    {"ball taller than the paddle", 55.0f, 270.0f, 60, 50, 275, ContactUpperEnd},
    {"-0.5 truncates to top 0", 55.0f, -0.5f, 21, 50, 0, ContactMiddle},
    {"-1.0 is top -1", 55.0f, -1.0f, 21, 50, 0, ContactUpperEnd},
    {"truncate before adding the width", -0.5f, 290.0f, 21, 21, 275, ContactMiddle},
};

class ContactTest : public ::testing::TestWithParam<ContactCase> {};

TEST_P(ContactTest, ClassifiesTheBallAgainstThePaddle) {
    const ContactCase& c = GetParam();
    DataDir dir({});
    BITMAP* image = create_bitmap(21, c.ballHeight);
    clear_to_color(image, makecol(0, 255, 0));
    ASSERT_EQ(save_bitmap("ball20.bmp", image, nullptr), 0);
    destroy_bitmap(image);
    CapturedStdout quiet;
    Ball ball;
    Paddle paddle; // generated: 10 x 50
    ASSERT_EQ(ball.getHeight(), c.ballHeight);
    ball.setX(c.ballX);
    ball.setY(c.ballY);
    paddle.setX(c.paddleX);
    paddle.setY(c.paddleY);
    EXPECT_EQ(checkCollision(ball, paddle), c.expected);
    // A pure function: asking again changes nothing and gives the same answer.
    EXPECT_EQ(checkCollision(ball, paddle), c.expected);
    EXPECT_EQ(ball.getX(), c.ballX);
    EXPECT_EQ(paddle.getY(), c.paddleY);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContactTest, ::testing::ValuesIn(contactCases));

} // namespace
