// SPDX-License-Identifier: MIT
#include "soundnotice.h"

#include <allegro.h>
#include <cstdio>

// Prints a line only where digi_driver is null or DIGI_NONE.
void noticeSilence() {
    if (digi_driver && digi_driver->id != DIGI_NONE)
        return;
    std::puts("No sound card or sound server found; the game plays in silence.");
    // Output to a pipe or file would otherwise stay buffered.
    std::fflush(stdout);
}
