// SPDX-License-Identifier: MIT
// The floor for the game's start-up time: only Allegro, its devices and the same graphics
// mode, then the CLOCK_MONOTONIC time at which the mode is ready, and the end.

#include <allegro.h>
#include <cstdio>
#include <ctime>

int main(int, char**) {
    if (allegro_init() != 0)
        return 1;
    set_window_title("Brellicourt");
    if (install_keyboard() < 0 || install_timer() < 0 || install_mouse() < 0)
        return 1;
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) < 0)
        return 1;
    if (install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) < 0)
        return 1;
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    std::printf("first_blit_ns=%lld\n", t.tv_sec * 1000000000LL + t.tv_nsec);
    return 0;
}
END_OF_MAIN()
