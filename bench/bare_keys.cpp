// SPDX-License-Identifier: MIT
// The floor for the key benchmark: only Allegro, the same 120 Hz timer, the same keys read
// once a tick and the same loop drawing a bat into a back buffer and blitting it, as fast
// as the machine allows, with nothing of the game's own. Esc ends it.

#include <allegro.h>
#include <atomic>

namespace {

std::atomic<int> ticks{0};

void tick() { ticks.fetch_add(1); }

} // namespace

int main(int, char**) {
    if (allegro_init() != 0)
        return 1;
    set_window_title("Bare keys");
    if (install_keyboard() < 0 || install_timer() < 0)
        return 1;
    install_int_ex(tick, BPS_TO_TIMER(120));
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) < 0)
        return 1;
    BITMAP* back = create_bitmap(SCREEN_W, SCREEN_H);
    if (!back)
        return 1;
    int y = 275;
    bool done = false;
    while (!done) {
        while (ticks.load() > 0) {
            done = done || key[KEY_ESC];
            if (key[KEY_A])
                y -= 5;
            if (key[KEY_Z])
                y += 5;
            y = y < 0 ? 0 : y > SCREEN_H - 51 ? SCREEN_H - 51 : y;
            ticks.fetch_sub(1);
        }
        clear_to_color(back, makecol(0, 0, 0));
        rectfill(back, 50, y, 59, y + 49, makecol(40, 60, 220));
        blit(back, screen, 0, 0, 0, 0, back->w, back->h);
    }
    destroy_bitmap(back);
    return 0;
}
END_OF_MAIN()
