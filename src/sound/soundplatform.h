// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SOUNDPLATFORM_H
#define BRELLICOURT_SOUNDPLATFORM_H

#include <allegro.h>
#include <cstdio>

#include "serverstream.h"

// What the game's sound driver (sounddriver.cpp) takes from the platform it runs on, given by
// each platform's soundplatform.cpp: on Linux the desktop's two sound servers and Allegro's
// Unix driver list, on Windows its audio engine and the list Windows' system driver hands out.

// The driver's name in Allegro's list, which allegro.cfg's comments and the README use too.
extern const char soundDriverName[];

// The rate Allegro's mixer mixes at and the stream plays: the servers' and the samples' own
// on Linux; on Windows the one its audio engine mixes at on most devices, which lets the
// stream take the engine's low-latency periods.
extern const int soundStreamRate;

// The transports the driver tries, in this order, at start-up and whenever its stream went:
// ends with nullptr.
extern const ServerStream* const soundTransports[];

// Where a transport's server may be, found without a round trip, since install_sound asks on
// the main thread: nowhere (the transport is not even asked, so that nothing waits and nothing
// is said), at a socket of this machine, or only where its library knows (another machine's
// address; Windows' audio engine). Either of the last two is a route the driver takes even
// while nobody answers there yet.
enum class ServerPlace { None, Socket, Elsewhere };
ServerPlace serverPlace(const ServerStream& stream);

// Whether a server may answer at the transport's place now, found without building a client
// of its library: a socket that refuses (its server died, or never started there) is passed
// over. Called by the driver's keeper before each try, so that an outage costs it next to
// nothing.
bool serverListening(const ServerStream& stream);

// Makes the lock of Allegro's mixer, in place of the system driver's own, or is null (each
// platform's mixerlock.cpp: on Linux a copy of Allegro's own lock that inherits priority). The
// stream's thread and play_sample on the main thread both take that lock; where the stream's
// thread runs at real-time priority, a main thread preempted while holding it would keep the
// stream waiting for as long as the busy machine keeps the main thread off a processor.
extern void* (*const makeMixerLock)();

// The file BRELLICOURT_SOUND_REPORT names, opened to append the driver's report to, or null:
// opened by the keeper, without waiting, and taken only where it is a file (on Linux a FIFO
// nobody reads would wait for a reader, a device for who knows what, and the keeper and the
// game's end with it).
std::FILE* openSoundReport(const char* name);

// Called once by registerSoundDriver, after allegro_init: puts `driver` first in the list
// install_sound's autodetection goes through.
void putDriverFirst(DIGI_DRIVER& driver);

#endif
