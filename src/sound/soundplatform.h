// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SOUNDPLATFORM_H
#define BRELLICOURT_SOUNDPLATFORM_H

#include <allegro.h>

#include "serverstream.h"

// What the game's sound driver (sounddriver.cpp) takes from the platform it runs on, given by
// each platform's soundplatform.cpp: on Linux the desktop's two sound servers and Allegro's
// Unix driver list, on Windows its audio engine and the list Windows' system driver hands out.

// The driver's name in Allegro's list, which allegro.cfg's comments and the README use too.
extern const char soundDriverName[];

// The transports the driver tries, in this order, at start-up and whenever its stream went:
// ends with nullptr.
extern const ServerStream* const soundTransports[];

// Where a transport's server may be: nowhere (the transport is not even asked, so that
// nothing waits and nothing is said), at a socket of this machine (a route the driver takes
// even while nobody answers there yet), or only where its library knows (asked, and passed
// over when it does not answer).
enum class ServerPlace { None, Socket, Elsewhere };
ServerPlace serverPlace(const ServerStream& stream);

// Called once by registerSoundDriver, after allegro_init: puts `driver` first in the list
// install_sound's autodetection goes through.
void putDriverFirst(DIGI_DRIVER& driver);

#endif
