// SPDX-License-Identifier: MIT
// The bound on the game's exit (exitlimit.h): no driver of Windows waits on a server in its
// shutdown, so there is nothing to bound.
#include "exitlimit.h"

void limitSoundShutdown(int) {}
