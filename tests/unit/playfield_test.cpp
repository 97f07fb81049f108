// SPDX-License-Identifier: MIT
// The paddle and the ball: their images, loaded or generated, and what they do with them.

#include <gtest/gtest.h>

#include "ball.h"
#include "paddle.h"
#include "support.h"

namespace {

// Tests compare the whole captured output with these lines, so the wording, the line break and the
// number of times each is printed all count.
const std::string paddleLine = "Error loading paddle.bmp, creating image...\n";
const std::string ballLine = "Error loading ball, creating ball...\n";

// Counts the pixels of bmp that differ from `background`, and checks they all lie in the
// given rectangle (inclusive) and hold `colour` when colour is not -1.
struct Changed {
    int count = 0;
    // The limits start inside out, so the first differing pixel sets all four. With no such pixel
    // they keep these values, and only `count`, then 0, means anything.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool allOfColour = true;
};

Changed changedPixels(BITMAP* bmp, int background, int colour) {
    Changed c;
    for (int y = 0; y < bmp->h; ++y)
        for (int x = 0; x < bmp->w; ++x) {
            int p = getpixel(bmp, x, y);
            if (p == background)
                continue;
            ++c.count;
            c.left = std::min(c.left, x);
            c.top = std::min(c.top, y);
            c.right = std::max(c.right, x);
            c.bottom = std::max(c.bottom, y);
            if (colour != -1 && p != colour)
                c.allOfColour = false;
        }
    return c;
}

// The caller owns the bitmap and must destroy it. The result is used unchecked, so
// `failCreateBitmap` has to be off when this is called.
BITMAP* filled(int w, int h, int colour) {
    BITMAP* b = create_bitmap(w, h);
    clear_to_color(b, colour);
    return b;
}

TEST(Paddle, WithoutItsFileEachPaddleSaysSoAndIsASolidBlueBar) {
    DataDir dir({});
    // The capture has to begin before the objects are made, because the constructors do the
    // printing.
    CapturedStdout out;
    Paddle paddles[2];
    EXPECT_EQ(out.text(), paddleLine + paddleLine);
    for (const Paddle& paddle : paddles) {
        EXPECT_EQ(paddle.getWidth(), 10);
        EXPECT_EQ(paddle.getHeight(), 50);
    }
    BITMAP* dest = filled(10, 50, makecol(0, 0, 0));
    paddles[1].setX(0);
    paddles[1].setY(0);
    paddles[1].draw(dest);
    // The bitmap is exactly the paddle's size, so a count of 10 * 50 = 500 means that no pixel
    // kept the black background.
    Changed c = changedPixels(dest, makecol(0, 0, 0), makecol(0, 0, 255));
    EXPECT_EQ(c.count, 500);
    EXPECT_TRUE(c.allOfColour);
    destroy_bitmap(dest);
}

TEST(Paddle, GeneratedPaddleCoversExactlyItsColumnsAndRows) {
    DataDir dir({});
    CapturedStdout out;
    Paddle paddle;
    paddle.setX(50);
    paddle.setY(275);
    BITMAP* dest = filled(800, 600, makecol(0, 0, 0));
    paddle.draw(dest);
    Changed c = changedPixels(dest, makecol(0, 0, 0), makecol(0, 0, 255));
    EXPECT_EQ(c.count, 500);
    // With inclusive limits, 10 columns from 50 end at 59 and 50 rows from 275 end at 324.
    EXPECT_EQ(c.left, 50);
    EXPECT_EQ(c.right, 59);
    EXPECT_EQ(c.top, 275);
    EXPECT_EQ(c.bottom, 324);
    destroy_bitmap(dest);
}

TEST(Paddle, SizeComesFromTheLoadedFileAndNothingIsPrinted) {
    DataDir dir({});
    // A size unlike the generated 10 by 50 shows that the paddle measures the loaded image. The
    // file must be in place before the constructor looks for it.
    BITMAP* odd = filled(7, 33, makecol(200, 10, 10));
    ASSERT_EQ(save_bitmap("paddle.bmp", odd, nullptr), 0);
    destroy_bitmap(odd);
    CapturedStdout out;
    Paddle paddle;
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(paddle.getWidth(), 7);
    EXPECT_EQ(paddle.getHeight(), 33);
}

TEST(Paddle, StoresPositionsOffTheFieldAndDrawsOnlyWhatLiesOnIt) {
    DataDir dir({});
    CapturedStdout out;
    Paddle paddle;
    paddle.setX(-4);
    paddle.setY(-30);
    EXPECT_EQ(paddle.getX(), -4);
    EXPECT_EQ(paddle.getY(), -30);
    BITMAP* dest = filled(100, 100, makecol(0, 0, 0));
    paddle.draw(dest);
    Changed c = changedPixels(dest, makecol(0, 0, 0), makecol(0, 0, 255));
    // From x = -4, 10 columns leave 0 to 5, which is 6. From y = -30, 50 rows leave 0 to 19, which
    // is 20. So 120 pixels remain of the 500.
    EXPECT_EQ(c.count, 6 * 20);
    EXPECT_EQ(c.right, 5);
    EXPECT_EQ(c.bottom, 19);
    destroy_bitmap(dest);
}

TEST(Ball, NewBallIsInPlayAtTenTenMovingThreeThree) {
    DataDir dir({"ball20.bmp"});
    Ball ball;
    EXPECT_TRUE(ball.isActive());
    EXPECT_EQ(ball.getX(), 10.0f);
    EXPECT_EQ(ball.getY(), 10.0f);
    EXPECT_EQ(ball.getDX(), 3.0f);
    EXPECT_EQ(ball.getDY(), 3.0f);
    ball.move();
    EXPECT_EQ(ball.getX(), 13.0f);
    EXPECT_EQ(ball.getY(), 13.0f);
    ball.setX(1.0f);
    ball.setDX(-3.0f);
    ball.move();
    // One move adds the speed once, 1 - 3 = -2, and does not stop at the field's edge.
    EXPECT_EQ(ball.getX(), -2.0f);
}

TEST(Ball, WithoutItsFileTheBallSaysSoOnceAndIsAGreenDiscOnMagenta) {
    DataDir dir({});
    CapturedStdout out;
    Ball ball;
    EXPECT_EQ(out.text(), ballLine);
    EXPECT_EQ(ball.getWidth(), 21);
    EXPECT_EQ(ball.getHeight(), 21);
    EXPECT_TRUE(ball.isActive());
    EXPECT_EQ(ball.getX(), 10.0f);
    EXPECT_EQ(ball.getDY(), 3.0f);

    // The image's own pixels, read back by drawing onto a bitmap of the same size filled
    // with the mask colour itself: masked pixels then keep it.
    BITMAP* dest = filled(21, 21, makecol(255, 0, 255));
    ball.setX(0.0f);
    ball.setY(0.0f);
    ball.draw(dest);
    const int magenta = makecol(255, 0, 255), green = makecol(0, 255, 0);
    struct {
        // The disc reaches from 1 to 20 along both middle lines. Row 0, column 0 and the far
        // corner keep the mask colour.
        int column, row, colour;
    } const pixels[] = {{0, 0, magenta},   {0, 11, magenta}, {11, 0, magenta},
                        {20, 20, magenta}, {11, 11, green},  {1, 11, green},
                        {20, 11, green},   {11, 1, green},   {11, 20, green}};
    for (const auto& p : pixels)
        EXPECT_EQ(getpixel(dest, p.column, p.row), p.colour) << p.column << "," << p.row;
    destroy_bitmap(dest);
}

TEST(Ball, GeneratedBallChangesOnlyItsDiscToGreen) {
    DataDir dir({});
    CapturedStdout out;
    Ball ball;
    BITMAP* dest = filled(64, 64, makecol(0, 0, 0));
    ball.draw(dest);
    Changed c = changedPixels(dest, makecol(0, 0, 0), makecol(0, 255, 0));
    // Had the magenta round the disc been copied too, its pixels would differ from black without
    // being green, and this would fail.
    EXPECT_TRUE(c.allOfColour);
    // A new ball's corner is at (10, 10) and the disc spans 1 to 20 within the image, hence 11 to
    // 30 on both axes.
    EXPECT_EQ(c.left, 11);
    EXPECT_EQ(c.right, 30);
    EXPECT_EQ(c.top, 11);
    EXPECT_EQ(c.bottom, 30);
    destroy_bitmap(dest);
}

TEST(Ball, DrawsAtItsPositionTruncatedTowardZero) {
    DataDir dir({});
    CapturedStdout out;
    Ball ball;
    BITMAP* dest = filled(64, 64, makecol(0, 0, 0));
    struct {
        float x, y;
        int lastGreenColumn, lastGreenRow;
    } const cases[] = {
        {12.75f, -0.5f, 32, 20}, // corner at (12, 0)
        {-1.5f, 5.0f, 19, 25},   // corner at column -1: the image's column 0 falls off
    };
    for (const auto& t : cases) {
        // Without clearing, the disc of the case before would still count and could set the right
        // or bottom limit.
        clear_to_color(dest, makecol(0, 0, 0));
        ball.setX(t.x);
        ball.setY(t.y);
        ball.draw(dest);
        Changed c = changedPixels(dest, makecol(0, 0, 0), makecol(0, 255, 0));
        EXPECT_EQ(c.right, t.lastGreenColumn) << t.x;
        EXPECT_EQ(c.bottom, t.lastGreenRow) << t.y;
    }
    destroy_bitmap(dest);
}

TEST(Ball, LoadedImageKeepsTheInitialStateAndPrintsNothing) {
    DataDir dir({"ball20.bmp"});
    CapturedStdout out;
    Ball ball;
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(ball.getWidth(), 21);
    EXPECT_EQ(ball.getHeight(), 21);
    EXPECT_EQ(ball.getX(), 10.0f);
    EXPECT_EQ(ball.getY(), 10.0f);
    EXPECT_TRUE(ball.isActive());
}

TEST(Playfield, WithoutMemoryForAnImageObjectsAreEmptyAndDrawNothing) {
    DataDir dir({});
    CapturedStdout out;
    // The flag is on only while the two constructors run, since `filled` below needs a real
    // bitmap.
    failCreateBitmap = true;
    Ball ball;
    Paddle paddle;
    failCreateBitmap = false;
    EXPECT_EQ(ball.getWidth(), 0);
    EXPECT_EQ(ball.getHeight(), 0);
    EXPECT_EQ(paddle.getWidth(), 0);
    EXPECT_EQ(paddle.getHeight(), 0);
    BITMAP* dest = filled(32, 32, makecol(0, 0, 0));
    ball.draw(dest);
    paddle.draw(dest);
    // No colour is checked here: a single changed pixel of whatever colour would fail the count.
    EXPECT_EQ(changedPixels(dest, makecol(0, 0, 0), -1).count, 0);
    destroy_bitmap(dest);
    // The lines follow the order of construction, ball before paddle. Each is printed although the
    // replacement image could not be made either.
    EXPECT_EQ(out.text(), ballLine + paddleLine);
}

// The committed data files are in formats that Allegro 4 itself reads, at the sizes that
// keep the same geometry as the generated images.
TEST(DataFiles, AllegroReadsTheCommittedFilesAtTheirIntendedSizes) {
    struct {
        const char* name;
        int w, h;
    } const images[] = {{"paddle.bmp", 10, 50}, {"ball20.bmp", 21, 21}};
    for (const auto& image : images) {
        BITMAP* b = load_bitmap((dataDir() + "/" + image.name).c_str(), nullptr);
        // A failed ASSERT leaves the test at once, so the null bitmap is not read below.
        ASSERT_NE(b, nullptr) << image.name;
        EXPECT_EQ(b->w, image.w) << image.name;
        EXPECT_EQ(b->h, image.h) << image.name;
        // Only exact magenta is transparent: no pinkish near-mask pixel may fringe the edge.
        for (int y = 0; y < b->h; ++y)
            for (int x = 0; x < b->w; ++x) {
                int p = getpixel(b, x, y);
                // A pixel of (250, 20, 250) counts as near the mask without being equal to it, so
                // it would be drawn as a pink speck and fails here.
                bool nearMask = getr(p) > 200 && getg(p) < 60 && getb(p) > 200;
                EXPECT_TRUE(!nearMask || p == makecol(255, 0, 255)) << image.name;
            }
        destroy_bitmap(b);
    }
    for (const char* name : {"beep.wav", "off.wav"}) {
        SAMPLE* s = load_sample((dataDir() + "/" + name).c_str());
        ASSERT_NE(s, nullptr) << name;
        EXPECT_GT(s->len, 0u);
        // Length over frequency gives seconds: at 22050 Hz a sound must have fewer than 11025
        // samples. The cast matters, as whole-number division would turn 0.9 s into 0 and let it
        // pass.
        EXPECT_LT(s->len / static_cast<double>(s->freq), 0.5) << name << " is short";
        destroy_sample(s);
    }
}

} // namespace
