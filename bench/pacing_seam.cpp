// SPDX-License-Identifier: MIT
// The real game, measured from inside: linked with the game's own main and -Wl,--wrap for the
// timer's installation, the tick and the frame, it counts the ticks the timer delivers and
// the loop runs, the frames, the largest catch-up and the main thread's allocations once the
// loop runs, and after BRELLICOURT_BENCH_SECONDS (default 20) uses the close button and
// prints one line of figures. With BRELLICOURT_BENCH_FIRST_FRAME set it instead prints the
// CLOCK_MONOTONIC time of the end of the first frame (its blit) and ends there.

#include <allegro.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "game.h"

extern "C" long mainThreadAllocations();

namespace {

std::atomic<long> delivered{0};
long run = 0;
long frames = 0;
long runAtLastFrame = 0;
long biggestCatchUp = 0;
long deliveredAtStart = 0;
long allocationsAtStart = 0;
double startSeconds = 0;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void countedTick() {
    delivered.fetch_add(1);
    onTimerTick();
}

} // namespace

extern "C" {

int __real_install_int_ex(void (*proc)(), long speed);
void __real__Z10updateGameR4BallRA2_6Paddle(Ball& ball, Paddle (&paddles)[2]);
void __real__Z9drawFrameRK4BallRA2_K6Paddle(const Ball& ball, const Paddle (&paddles)[2]);

int __wrap_install_int_ex(void (*proc)(), long speed) {
    return __real_install_int_ex(proc == onTimerTick ? countedTick : proc, speed);
}

void __wrap__Z10updateGameR4BallRA2_6Paddle(Ball& ball, Paddle (&paddles)[2]) {
    __real__Z10updateGameR4BallRA2_6Paddle(ball, paddles);
    ++run;
}

void __wrap__Z9drawFrameRK4BallRA2_K6Paddle(const Ball& ball, const Paddle (&paddles)[2]) {
    __real__Z9drawFrameRK4BallRA2_K6Paddle(ball, paddles);
    const long catchUp = run - runAtLastFrame;
    runAtLastFrame = run;
    if (frames++ == 0) {
        if (std::getenv("BRELLICOURT_BENCH_FIRST_FRAME")) {
            timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            std::printf("first_blit_ns=%lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
            std::fflush(stdout);
            onCloseButton();
            return;
        }
        // The first catch-up holds the ticks owed by start-up: the figures begin after it.
        startSeconds = now();
        deliveredAtStart = delivered.load();
        allocationsAtStart = mainThreadAllocations();
        return;
    }
    if (catchUp > biggestCatchUp)
        biggestCatchUp = catchUp;
    const char* limit = std::getenv("BRELLICOURT_BENCH_SECONDS");
    const double seconds = now() - startSeconds;
    if (seconds < (limit ? std::atof(limit) : 20.0))
        return;
    const long allocations = mainThreadAllocations() - allocationsAtStart;
    const long d = delivered.load();
    const long pending = pendingTicks.load();
    // With atomic counting, what the timer delivered is exactly what the loop ran plus what is
    // still owed; a lost or doubled tick shows as drift.
    std::printf("seconds=%.3f ticks_per_second=%.4f frames_per_second=%.1f delivered=%ld "
                "run=%ld drift=%ld max_catch_up=%ld main_thread_allocations=%ld\n",
                seconds, (d - deliveredAtStart) / seconds, (frames - 1) / seconds, d, run,
                d - run - pending, biggestCatchUp, allocations);
    std::fflush(stdout);
    onCloseButton();
}
}
