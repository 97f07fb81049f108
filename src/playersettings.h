// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_PLAYERSETTINGS_H
#define BRELLICOURT_PLAYERSETTINGS_H

#include <string>

// The player's own allegro.cfg (playerconfig.h) over the one the game ships with, key by key:
// Allegro looks for every setting in its override configuration first and in the shipped file
// only where the override has none. A line of the player's with an empty value takes the
// shipped one away, as Allegro reads an empty value as none.
//
// The game never writes the player's file: Allegro writes a configuration back only where it
// has the file's name (set_config_file, override_config_file) and a setting was set in it,
// while this override is the file's text, read here and given to override_config_data.
//
// Called by main once, before allegro_init: Allegro's [system] settings, read there, the
// sound's in install_sound, the bats' keys in readBatKeys and [xkeymap] in install_keyboard
// all come after it. Anything but a regular file (a FIFO, a folder) is passed over unread,
// as a missing one is.
void readPlayerSettings();

// Settings of the game's own that go before the shipped file's but after the player's: Allegro
// has one override configuration, which these are appended to, the player's text first so
// that a setting of the player's is found before them. Called by placeKeysByPosition with the
// keys' places, as [xkeymap] lines.
void overrideSettings(const std::string& lines);

#endif
