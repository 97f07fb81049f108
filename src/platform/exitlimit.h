// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_EXITLIMIT_H
#define BRELLICOURT_EXITLIMIT_H

// The bound on the game's whole exit. However the game ends, normally or after a failed
// start-up step, main calls this right before Allegro's shutdown runs from the at-exit list:
// if that has not ended the process within 2 s, the process ends there with `status`, as it
// was going to. Allegro's ALSA driver (forced by allegro.cfg) waits in its shutdown for as
// long as a stopped sound server does not answer ALSA's pulse plugin. That is
// linux/exitlimit.cpp; on Windows, where no driver waits so, nothing (windows/exitlimit.cpp).
void limitSoundShutdown(int status);

#endif
