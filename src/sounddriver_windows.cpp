// SPDX-License-Identifier: MIT
// The Windows side of sounddriver.h. Windows' own sound system is what Allegro's DirectSound
// and waveOut drivers play through, with no sound server between them and the device: the
// game adds no driver there.
#include "sounddriver.h"

void registerSoundDriver() {}

void limitSoundShutdown(int) {}
