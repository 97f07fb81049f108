// SPDX-License-Identifier: MIT
// One frame: what reaches the screen, drawn through the back buffer.

#include "game_fixture.h"

namespace {

// Draws with drawFrame, then reads the screen back pixel by pixel and counts exact colours. The
// ball and paddles come from GameTest; this fixture adds the global backBuffer, which must exist
// before a frame is drawn and is destroyed after the case. A case may swap in a buffer of another
// size if it destroys the old one first, since the destructor frees whichever is current.
class FrameTest : public GameTest {
protected:
    FrameTest() { backBuffer = create_bitmap(800, 600); }
    ~FrameTest() override {
        destroy_bitmap(backBuffer);
        backBuffer = nullptr;
    }

    void frame() { drawFrame(ball, paddles); }

    int at(int x, int y) const { return getpixel(screen, x, y); }

    // Pixels of the screen holding `colour`, within an optional rectangle.
    int count(int colour, int left = 0, int top = 0, int right = 799, int bottom = 599) const {
        int n = 0;
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                n += at(x, y) == colour;
        return n;
    }

    const int black = makecol(0, 0, 0);
    const int blue = makecol(0, 0, 255);
    const int green = makecol(0, 255, 0);
};

TEST_F(FrameTest, ShowsTheBallAndBothPaddlesOnBlackAndNothingElse) {
    // A grey that nothing drawn uses, so any pixel the frame fails to cover spoils the sum at the
    // end.
    clear_to_color(screen, makecol(90, 90, 90));
    place(300.0f, 200.0f, 3, 3);
    frame();
    // Bounds are inclusive: columns 50 to 59 by rows 275 to 324 are 10 x 50 = 500 pixels.
    EXPECT_EQ(count(blue, 50, 275, 59, 324), 500);
    EXPECT_EQ(count(blue, 739, 275, 748, 324), 500);
    EXPECT_EQ(count(blue), 1000);
    // Equal counts mean no green lies outside this box.
    EXPECT_EQ(count(green, 301, 201, 320, 220), count(green));
    EXPECT_GT(count(green), 250);
    EXPECT_EQ(count(black) + count(blue) + count(green), 800 * 600);
}

TEST_F(FrameTest, BallOutOfPlayIsNotDrawnAndLeavesNoTrace) {
    place(300.0f, 200.0f, 3, 3);
    frame();
    ASSERT_GT(count(green), 0);
    ball.setActive(false);
    frame();
    EXPECT_EQ(count(green), 0);
    EXPECT_EQ(count(blue), 1000);
}

TEST_F(FrameTest, PaddlesAreDrawnOverTheBallExceptWhereTheirMaskIs) {
    // A paddle image with one masked column, so the ball beneath shows through it.
    BITMAP* image = create_bitmap(10, 50);
    clear_to_color(image, makecol(200, 0, 0));
    // Magenta is Allegro's mask colour; column 4 of a paddle at x 50 lands on screen column 54.
    vline(image, 4, 0, 49, makecol(255, 0, 255));
    ASSERT_EQ(save_bitmap("paddle.bmp", image, nullptr), 0);
    destroy_bitmap(image);
    // Constructed after the image is saved, so that they load it.
    Paddle striped[2];
    striped[0].setX(50);
    striped[0].setY(275);
    striped[1].setX(739);
    striped[1].setY(275);
    // The 21 x 21 ball covers x 45 to 65 and y 285 to 305, so row 295 crosses its middle, both
    // beside and beneath the paddle.
    place(45.0f, 285.0f, 3, 3);
    drawFrame(ball, striped);
    EXPECT_EQ(at(52, 295), makecol(200, 0, 0)) << "paddle over ball";
    EXPECT_EQ(at(54, 295), green) << "ball through the mask";
    EXPECT_EQ(at(48, 295), green) << "ball beside the paddle";
}

TEST_F(FrameTest, DrawingTwiceGivesTheSamePictureAndChangesNoState) {
    place(123.5f, 456.25f, -3, 3);
    frame();
    // The first picture needs a copy, as the second frame overwrites the screen.
    BITMAP* first = create_bitmap(800, 600);
    blit(screen, first, 0, 0, 0, 0, 800, 600);
    frame();
    int differing = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            differing += getpixel(first, x, y) != at(x, y);
    destroy_bitmap(first);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(ball.getX(), 123.5f);
    EXPECT_EQ(ball.getY(), 456.25f);
    EXPECT_TRUE(soundCalls().empty());
}

TEST_F(FrameTest, CopiesTheBackBuffersOwnSizeToTheScreensOrigin) {
    destroy_bitmap(backBuffer);
    backBuffer = create_bitmap(100, 80);
    clear_to_color(screen, makecol(90, 90, 90));
    place(20.0f, 20.0f, 3, 3);
    frame();
    // The 100 x 80 copy replaces 8000 of 480000 pixels; the other 472000 stay grey.
    EXPECT_EQ(count(makecol(90, 90, 90)), 800 * 600 - 100 * 80);
    EXPECT_EQ(count(makecol(90, 90, 90), 0, 0, 99, 79), 0);
    EXPECT_GT(count(green, 0, 0, 99, 79), 0);
}

} // namespace
