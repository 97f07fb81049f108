// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_KEYPLACES_H
#define BRELLICOURT_KEYPLACES_H

// The game reads keys by their place on the keyboard: A and Z are the keys where a US
// keyboard has them, whatever a German or French layout prints on them, as Allegro's
// DirectInput keyboard gives them on Windows. Allegro's X11 keyboard names each key by the
// first symbol the layout puts on it instead; on Linux this gives Allegro the keys' places,
// from the X server's names for them (XKB's "AC01" is the US A), as [xkeymap] settings of
// Allegro's own, leaving alone every keycode the shipped allegro.cfg or the player's own
// (playersettings.h) maps there. Allegro
// keeps them when the layout changes while the game runs. Called by main after allegro_init,
// which opens the display, and before install_keyboard, which reads them. (Windows: nothing.)
void placeKeysByPosition();

#endif
