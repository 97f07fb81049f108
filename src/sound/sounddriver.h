// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SOUNDDRIVER_H
#define BRELLICOURT_SOUNDDRIVER_H

// The game's own digital sound driver (sound/sounddriver.cpp): on Linux for a desktop's sound
// server, PipeWire or PulseAudio, each through its own client library; on Windows for its
// audio engine, through WASAPI (sound/serverstream.h, sound/soundplatform.h). Allegro's own ALSA
// driver writes one period per 10 ms from a thread of its own and keeps several ahead, so a bounce
// reaches the server some 50 ms late and a busy machine holes it; this one mixes with Allegro's
// mixer inside the server's own callback, for exactly the frames asked for, so that a sound is
// heard within a few milliseconds and whole.
//
// Registered first in Allegro's list of digital drivers, so that install_sound's
// autodetection tries it before Allegro's ALSA driver. It declines, quietly and at once, when
// no sound server's socket is there and no address names one (PULSE_SERVER, PIPEWIRE_REMOTE);
// autodetection then goes on as before. Otherwise it is taken without a round trip: its own
// thread connects, the game playing meanwhile, and the sound comes once a server answers.
// A server that goes while the game runs (killed, restarted, replaced by the other kind) is
// looked for again every 300 ms, one that takes the connection and never answers less and less
// often. `digi_card = ALSA` in allegro.cfg's [sound] section skips it; `digi_card = BRSS` asks
// for it alone.

// On Windows the same mixing streams to the audio engine's shared-mode buffer, woken by the
// engine each period, and a device that goes (or a new default) is opened anew the same way.
// The engine is always taken, and a device slow to open is waited for, the game playing on;
// `digi_card` names Allegro's DirectSound or waveOut drivers for a player who wants them.

// Called by main right after allegro_init, which makes Allegro's driver lists.
void registerSoundDriver();

#endif
