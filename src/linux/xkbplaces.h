// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_XKBPLACES_H
#define BRELLICOURT_XKBPLACES_H

#include <string_view>

// The index in Allegro's key array of the key at a place on the keyboard, by the XKB name of
// that place ("AC01", the US A; "KP6"; "SPCE"), or 0 for a place the game leaves to Allegro:
// the modifiers and locks, whose meaning a player's layout may change (Caps Lock made a
// Control key), and the keys only some keyboards have. Called by placeKeysByPosition for
// each keycode the X server names.
int keyAtPlace(std::string_view place);

#endif
