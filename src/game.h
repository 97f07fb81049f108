// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_GAME_H
#define BRELLICOURT_GAME_H

#include <atomic>
#include <cstdint>

#include "ball.h"
#include "paddle.h"

struct BITMAP;
struct SAMPLE;

// Game-wide state. main creates and releases the three resources; the two flags are the only
// data shared between threads, hence atomic: Allegro's timer thread adds to pendingTicks, the
// window thread sets quitRequested, so do the tick on Esc and the handler of a termination
// signal (quitsignals.h), and the main thread reads both.
extern std::atomic<bool> quitRequested;
extern std::atomic<int32_t> pendingTicks;
extern BITMAP* backBuffer;
extern SAMPLE* beepSample;
extern SAMPLE* offSample;

// How the ball lies against a paddle, as checkCollision reports it. The values are fixed:
// updateGame acts on 1, 2 and 3 and treats anything else as no contact.
constexpr int ContactNone = 0;
constexpr int ContactUpperEnd = 1;
constexpr int ContactLowerEnd = 2;
constexpr int ContactMiddle = 3;

// Called by Allegro's timer thread about 120 times a second (BPS_TO_TIMER(120)). It only
// counts; the main loop runs one game tick per count.
void onTimerTick();

// Called by the Allegro thread that serves the window when its close button is used, in place
// of closing the window. The main loop ends at its next pass.
void onCloseButton();

// Frees the back buffer and both samples, each only if present. Called on every way out of
// main: after a failed start-up step and at the normal end.
void releaseResources();

// The contact test between the ball and one paddle, on whole-pixel rectangles (the ball's
// position truncated toward zero, as it is drawn). Touching counts as contact. Pure: called by
// updateGame for paddle 0, then paddle 1, in every tick while the ball is in play.
int checkCollision(const Ball& ball, const Paddle& paddle);

// One fixed-rate step of the rules: keys, serve, ball motion, edges, paddle contacts with
// their sounds, then the paddles. Called by the main loop once for every owed tick; expects
// the graphics mode to be set and both samples to be loaded.
//
// The traced build (tests/process/CMakeLists.txt) and the pacing benchmark
// (bench/CMakeLists.txt) wrap updateGame and drawFrame at link time by their mangled names,
// _Z10updateGameR4BallRA2_6Paddle and _Z9drawFrameRK4BallRA2_K6Paddle: a change to either
// signature must change those names too, or those builds fail to link.
void updateGame(Ball& ball, Paddle (&paddles)[2]);

// Composes one picture in backBuffer (black field, the ball while in play, paddle 0, paddle 1)
// and blits it whole to the screen. Called by the main loop after every catch-up.
void drawFrame(const Ball& ball, const Paddle (&paddles)[2]);

#endif
