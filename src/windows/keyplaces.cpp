// SPDX-License-Identifier: MIT
// The Windows side of keyplaces.h: DirectInput's scancodes, which Allegro's key array takes
// as they come, are places on the keyboard already.
#include "keyplaces.h"

void placeKeysByPosition() {}
