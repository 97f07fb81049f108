// SPDX-License-Identifier: MIT
#include "game.h"

#include <allegro.h>

#include "batkeys.h"

std::atomic<bool> quitRequested{false};
std::atomic<int32_t> pendingTicks{0};
BITMAP* backBuffer = nullptr;
SAMPLE* beepSample = nullptr;
SAMPLE* offSample = nullptr;

void onTimerTick() { pendingTicks.fetch_add(1); }

void onCloseButton() { quitRequested.store(true); }

void releaseResources() {
    if (backBuffer)
        destroy_bitmap(backBuffer);
    if (beepSample)
        destroy_sample(beepSample);
    if (offSample)
        destroy_sample(offSample);
}

int checkCollision(const Ball& ball, const Paddle& paddle) {
    const int paddleLeft = paddle.getX();
    const int paddleTop = paddle.getY();
    const int paddleRight = paddleLeft + paddle.getWidth();
    const int paddleBottom = paddleTop + paddle.getHeight();
    // Truncate first, then add: for a negative x with a fraction the right edge differs from
    // the truncated float sum, and the drawn ball is the truncated one.
    const int ballLeft = static_cast<int>(ball.getX());
    const int ballTop = static_cast<int>(ball.getY());
    const int ballRight = ballLeft + ball.getWidth();
    const int ballBottom = ballTop + ball.getHeight();

    if (paddleTop > ballBottom || ballTop > paddleBottom || paddleLeft > ballRight ||
        ballLeft > paddleRight)
        return ContactNone;
    if (ballTop < paddleTop)
        return ContactUpperEnd;
    if (ballBottom > paddleBottom)
        return ContactLowerEnd;
    return ContactMiddle;
}

namespace {

// Every sound of a tick is panned by where the ball was when the tick began. Pans above 255
// or below 0 are passed on as they are; Allegro plays them fully right or left. Without a
// screen at least 256 pixels wide there is no meaningful position, so the sound is centred
// rather than taking an infinity or NaN through a float-to-int conversion.
int panFor(float startX, int panDivisor) {
    if (panDivisor == 0)
        return 128;
    return static_cast<int>(startX / static_cast<float>(panDivisor));
}

void playSound(SAMPLE* sample, int pan, int frequency) {
    play_sample(sample, 255, pan, frequency, 0);
}

// Puts a ball that is coming back into play beside the paddle that serves it, level with the
// paddle's middle. The served ball keeps the dy it had when it left play.
void serve(Ball& ball, const Paddle (&paddles)[2], int halfWidth) {
    ball.setActive(true);
    const bool fromLeft = ball.getX() > static_cast<float>(halfWidth);
    const Paddle& server = fromLeft ? paddles[0] : paddles[1];
    if (fromLeft) {
        ball.setDX(3.0f);
        ball.setX(static_cast<float>(server.getX() + server.getWidth()));
    } else {
        ball.setDX(-3.0f);
        ball.setX(static_cast<float>(server.getX() - 1 - ball.getWidth()));
    }
    ball.setY(static_cast<float>(server.getHeight() / 2 - ball.getHeight() / 2 + server.getY()));
}

// Turns the ball away from a paddle it touches: awayDX is 3 for the left paddle and -3 for
// the right one. A ball still touching after its extra move is turned again next tick.
void bounceOffPaddle(Ball& ball, int contact, float awayDX, int pan) {
    switch (contact) {
    case ContactUpperEnd:
        ball.setDX(awayDX);
        ball.setDY(-3.0f);
        break;
    case ContactLowerEnd:
        ball.setDY(3.0f);
        ball.setDX(awayDX);
        break;
    case ContactMiddle:
        ball.setDX(awayDX);
        break;
    default:
        return;
    }
    ball.move();
    playSound(beepSample, pan, 6000);
}

// The limit uses a fixed 50 rather than the paddle's height, so y stays within 0 and
// SCREEN_H - 51 whatever the image.
void movePaddle(Paddle& paddle, int upKey, int downKey) {
    int y = paddle.getY();
    if (key[upKey])
        y -= 5;
    if (key[downKey])
        y += 5;
    if (y >= SCREEN_H - 50)
        y = SCREEN_H - 51;
    if (y < 0)
        y = 0;
    paddle.setY(y);
}

} // namespace

void updateGame(Ball& ball, Paddle (&paddles)[2]) {
    const int panDivisor = SCREEN_W / 256;
    // The edge tests and every pan use where the ball was before this tick moved it, so the
    // ball reacts to an edge one tick late, and in the tick of a serve they still see where it
    // left play.
    const float startX = ball.getX();
    const float startY = ball.getY();
    const int halfWidth = SCREEN_W / 2;
    const int pan = panFor(startX, panDivisor);

    if (key[KEY_ESC])
        quitRequested.store(true);

    if (key[KEY_SPACE] && !ball.isActive())
        serve(ball, paddles, halfWidth);

    if (ball.isActive()) {
        ball.move();
        if (startX >= static_cast<float>(SCREEN_W - ball.getWidth())) {
            playSound(offSample, pan, 1000);
            ball.setX(static_cast<float>(SCREEN_W - 1 - ball.getWidth()));
            ball.setActive(false);
        } else if (startX <= 0.0f) {
            playSound(offSample, pan, 1000);
            ball.setX(1.0f);
            ball.setActive(false);
        }
    }

    if (ball.isActive()) {
        // The bottom bound is one pixel higher than the right-edge bound's form.
        const int bottom = SCREEN_H - 1 - ball.getHeight();
        if (startY >= static_cast<float>(bottom)) {
            ball.setDY(-ball.getDY());
            ball.setY(static_cast<float>(bottom));
            playSound(beepSample, pan, 4000);
            ball.move();
        } else if (startY <= 0.0f) {
            ball.setDY(-ball.getDY());
            ball.setY(0.0f);
            playSound(beepSample, pan, 4000);
            ball.move();
        }
        bounceOffPaddle(ball, checkCollision(ball, paddles[0]), 3.0f, pan);
        bounceOffPaddle(ball, checkCollision(ball, paddles[1]), -3.0f, pan);
    }

    movePaddle(paddles[0], batKeys.leftUp, batKeys.leftDown);
    movePaddle(paddles[1], batKeys.rightUp, batKeys.rightDown);
}

void drawFrame(const Ball& ball, const Paddle (&paddles)[2]) {
    clear_to_color(backBuffer, makecol(0, 0, 0));
    if (ball.isActive())
        ball.draw(backBuffer);
    // The paddles go over the ball, so where they overlap the paddle's opaque pixels win.
    paddles[0].draw(backBuffer);
    paddles[1].draw(backBuffer);
    blit(backBuffer, screen, 0, 0, 0, 0, backBuffer->w, backBuffer->h);
}
