// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SOUNDNOTICE_H
#define BRELLICOURT_SOUNDNOTICE_H

// Tells the player, in one line on standard output as a missing image is told, that the game
// plays in silence for the whole run: install_sound found no sound driver but Allegro's null
// one (no sound card, no sound server, no driver allegro.cfg asks for). The game's own driver
// says nothing while its server is away, since it is heard once one answers
// (sounddriver.h). Called by main once install_sound has succeeded.
void noticeSilence();

#endif
