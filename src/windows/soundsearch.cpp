// SPDX-License-Identifier: MIT
// The Windows side of soundsearch.h: Allegro's Windows drivers print nothing as they look for
// a device.
#include "soundsearch.h"

void beginSoundSearch() {}

void endSoundSearch() {}
