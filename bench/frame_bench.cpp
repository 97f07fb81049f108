// SPDX-License-Identifier: MIT
// What a frame and a tick cost. The frame is drawn as the game draws it, once onto the real
// screen of the windowed mode (under whatever X server DISPLAY names) and once with Allegro's
// screen pointed at a memory bitmap of the same size, so that the X server drops out; beside
// it the bare Allegro sequence a frame consists of, and a memset plus memcpy of the same
// bytes. Run from a directory holding the game's data files.

#include <allegro.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game.h"

namespace {

Ball* ball;
Paddle (*paddles)[2];
BITMAP* realScreen;
BITMAP* memoryScreen;

// Points Allegro's screen at the memory bitmap for one benchmark, and back after.
struct OnMemoryScreen {
    OnMemoryScreen() { screen = memoryScreen; }
    ~OnMemoryScreen() { screen = realScreen; }
};

void gameFrame(benchmark::State& state) {
    for (auto _ : state)
        drawFrame(*ball, *paddles);
}

// The same library calls a frame makes, with nothing of the game's around them.
void bareFrame(benchmark::State& state) {
    BITMAP* ballImage = create_bitmap(21, 21);
    BITMAP* paddleImage = create_bitmap(10, 50);
    clear_to_color(ballImage, makecol(255, 0, 255));
    circlefill(ballImage, 11, 11, 10, makecol(0, 255, 0));
    clear_to_color(paddleImage, makecol(0, 0, 255));
    for (auto _ : state) {
        clear_to_color(backBuffer, makecol(0, 0, 0));
        draw_sprite(backBuffer, ballImage, 300, 200);
        draw_sprite(backBuffer, paddleImage, 50, 275);
        draw_sprite(backBuffer, paddleImage, 739, 275);
        blit(backBuffer, screen, 0, 0, 0, 0, backBuffer->w, backBuffer->h);
    }
    destroy_bitmap(ballImage);
    destroy_bitmap(paddleImage);
}

void BM_DrawFrameScreen(benchmark::State& state) { gameFrame(state); }
void BM_BareFrameScreen(benchmark::State& state) { bareFrame(state); }

void BM_DrawFrameMemory(benchmark::State& state) {
    OnMemoryScreen memory;
    gameFrame(state);
}

void BM_BareFrameMemory(benchmark::State& state) {
    OnMemoryScreen memory;
    bareFrame(state);
}

void BM_MemsetMemcpy(benchmark::State& state) {
    const size_t bytes = 800 * 600 * 4;
    std::vector<unsigned char> back(bytes), front(bytes);
    for (auto _ : state) {
        std::memset(back.data(), 0, bytes);
        std::memcpy(front.data(), back.data(), bytes);
        benchmark::ClobberMemory();
    }
}

// One tick of real play: the ball flies, bounces, leaves and is served again (space held),
// the left paddle goes up and down.
void BM_UpdateGame(benchmark::State& state) {
    key[KEY_SPACE] = 1;
    long n = 0;
    for (auto _ : state) {
        key[KEY_Z] = (n++ / 200) % 2;
        updateGame(*ball, *paddles);
    }
    key[KEY_SPACE] = key[KEY_Z] = 0;
}

void BM_CheckCollision(benchmark::State& state) {
    const float positions[][2] = {{60, 290}, {300, 200}, {55, 274}, {29, 254}};
    int i = 0;
    for (auto _ : state) {
        ball->setX(positions[i][0]);
        ball->setY(positions[i][1]);
        i = (i + 1) % 4;
        benchmark::DoNotOptimize(checkCollision(*ball, (*paddles)[0]));
    }
}

BENCHMARK(BM_DrawFrameScreen);
BENCHMARK(BM_BareFrameScreen);
BENCHMARK(BM_DrawFrameMemory);
BENCHMARK(BM_BareFrameMemory);
BENCHMARK(BM_MemsetMemcpy);
BENCHMARK(BM_UpdateGame);
BENCHMARK(BM_CheckCollision);

} // namespace

int main(int argc, char** argv) {
    if (allegro_init() != 0) {
        std::fprintf(stderr, "Allegro cannot start: is DISPLAY set?\n");
        return 1;
    }
    install_keyboard();
    install_timer();
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) < 0 ||
        install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) < 0) {
        std::fprintf(stderr, "no graphics mode or sound\n");
        return 1;
    }
    beepSample = load_sample("beep.wav");
    offSample = load_sample("off.wav");
    backBuffer = create_bitmap(SCREEN_W, SCREEN_H);
    realScreen = screen;
    memoryScreen = create_bitmap(800, 600);
    if (!beepSample || !offSample || !backBuffer || !memoryScreen) {
        std::fprintf(stderr, "run from the data directory\n");
        return 1;
    }
    {
        Ball theBall;
        Paddle thePaddles[2];
        thePaddles[0].setX(50);
        thePaddles[0].setY(275);
        thePaddles[1].setX(739);
        thePaddles[1].setY(275);
        ball = &theBall;
        paddles = &thePaddles;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    destroy_bitmap(memoryScreen);
    releaseResources();
    return 0;
}
END_OF_MAIN()
