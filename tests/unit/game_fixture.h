// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_TESTS_GAME_FIXTURE_H
#define BRELLICOURT_TESTS_GAME_FIXTURE_H

#include <cstring>
#include <gtest/gtest.h>
#include <memory>

#include "game.h"
#include "support.h"

// The game as main sets it up, without a window: generated images (or a blue "paddle.bmp" of
// the given size), an 800 x 600 screen, the paddles at x 50 and 739, y 275, no key held, no
// sound played yet.
class GameTest : public ::testing::Test {
protected:
    explicit GameTest(int paddleWidth = 0, int paddleHeight = 0)
        : dir({}), screenSize(std::make_unique<FakeScreen>(800, 600)),
          paddleImage(paddleWidth > 0 && writePaddleImage(paddleWidth, paddleHeight)) {
        quiet.text(); // the generated images' lines, not under test here
        paddle(0).setX(50);
        paddle(0).setY(275);
        paddle(1).setX(739);
        paddle(1).setY(275);
        std::memset(const_cast<char*>(key), 0, KEY_MAX);
        soundCalls().clear();
        quitRequested = false;
        beepSample = &beep;
        offSample = &off;
    }
    ~GameTest() override {
        std::memset(const_cast<char*>(key), 0, KEY_MAX);
        beepSample = nullptr;
        offSample = nullptr;
    }

    Paddle& paddle(int i) { return paddles[i]; }

    void resizeScreen(int w, int h) {
        screenSize.reset();
        screenSize = std::make_unique<FakeScreen>(w, h);
    }

    void place(float x, float y, float dx, float dy, bool active = true) {
        ball.setX(x);
        ball.setY(y);
        ball.setDX(dx);
        ball.setDY(dy);
        ball.setActive(active);
    }

    void hold(int k, bool down = true) { key[k] = down ? 1 : 0; }

    void tick() { updateGame(ball, paddles); }

    // Runs ticks until `done` holds; fails instead of running on past `limit` ticks.
    template <typename Done> int tickUntil(Done done, int limit) {
        for (int n = 1; n <= limit; ++n) {
            tick();
            if (done())
                return n;
        }
        ADD_FAILURE() << "condition not reached within " << limit << " ticks";
        return -1;
    }

    SoundCall offAt(int pan) const { return {&off, 255, pan, 1000, 0}; }
    SoundCall edgeBeepAt(int pan) const { return {&beep, 255, pan, 4000, 0}; }
    SoundCall paddleBeepAt(int pan) const { return {&beep, 255, pan, 6000, 0}; }

    // Written before the paddles are constructed, so that they load it.
    static bool writePaddleImage(int w, int h) {
        BITMAP* image = create_bitmap(w, h);
        clear_to_color(image, makecol(0, 0, 255));
        const bool saved = save_bitmap("paddle.bmp", image, nullptr) == 0;
        destroy_bitmap(image);
        return saved;
    }

    DataDir dir;
    std::unique_ptr<FakeScreen> screenSize;
    bool paddleImage;
    CapturedStdout quiet;
    Ball ball;
    Paddle paddles[2];
    SAMPLE beep{}, off{};
};

#endif
