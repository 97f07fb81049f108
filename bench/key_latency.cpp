// SPDX-License-Identifier: MIT
// From a key pressed through XTEST to the first picture on the X server's screen that shows
// the left bat moved: the press goes out at a random moment against the game's ticks, then
// the bat's column (x 55) is read back from the window until its top row changes. The keys
// alternate between down (Z) and up (A) so that the bat stays in the field.
// Usage: key_latency WINDOW PRESSES (under the game's DISPLAY); prints one latency in
// microseconds a line.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The bat's top row in the column, by its blue, or -1 where the column shows none.
int batTop(Display* display, Window window) {
    XImage* column = XGetImage(display, window, 55, 0, 1, 600, AllPlanes, ZPixmap);
    if (!column)
        return -1;
    int top = -1;
    for (int y = 0; y < 600 && top < 0; ++y) {
        const unsigned long pixel = XGetPixel(column, 0, y);
        const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
        if (b > 100 && b > r + 40 && b > g)
            top = y;
    }
    XDestroyImage(column);
    return top;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: key_latency WINDOW PRESSES\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    const int presses = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const KeyCode down = XKeysymToKeycode(display, XK_z);
    const KeyCode up = XKeysymToKeycode(display, XK_a);
    std::mt19937 random(std::random_device{}());
    // Longer than a tick and the 10 ms of Allegro's input thread, so that the press falls
    // anywhere against both.
    std::uniform_int_distribution<int> pause(20000, 45000);
    for (int i = 0; i < presses; ++i) {
        const int before = batTop(display, window);
        if (before < 0)
            return 1;
        const KeyCode key = before > 275 ? up : down;
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const Clock::time_point pressed = Clock::now();
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XFlush(display);
        long waited = -1;
        while (Clock::now() - pressed < std::chrono::seconds(1)) {
            if (batTop(display, window) != before) {
                waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - pressed)
                        .count();
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        if (waited < 0)
            return 1;
        std::printf("%ld\n", waited);
        std::fflush(stdout);
        // The release seen and the bat at rest before the next press.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    XCloseDisplay(display);
    return 0;
}
