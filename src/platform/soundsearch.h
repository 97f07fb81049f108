// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SOUNDSEARCH_H
#define BRELLICOURT_SOUNDSEARCH_H

// Around install_sound's search for a sound device. On Linux, Allegro's ALSA driver asks
// alsa-lib for the default device, and on a machine without a sound card alsa-lib's error
// handler prints eight "ALSA lib ..." lines on standard error about it, which read as a crash
// to a player; while the search runs they are kept back, and alsa-lib speaks as before once it
// is done (linux/soundsearch.cpp). On Windows nothing. main calls beginSoundSearch right
// before install_sound and endSoundSearch right after it, whatever it returned.
void beginSoundSearch();
void endSoundSearch();

#endif
