// SPDX-License-Identifier: MIT
// The lock of Allegro's mixer on Windows (makeMixerLock, soundplatform.h): the system driver's
// own is kept, since Windows lifts a thread that holds what a waiting one needs by itself, now
// and then.
#include "soundplatform.h"

void* (*const makeMixerLock)() = nullptr;
