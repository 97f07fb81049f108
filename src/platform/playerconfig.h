// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_PLAYERCONFIG_H
#define BRELLICOURT_PLAYERCONFIG_H

#include <filesystem>

// Where the player's own allegro.cfg is, which the game reads after the one it ships with
// (playersettings.h), so that each player on a machine keeps his own keys without writing to
// the installed game: on Linux $XDG_CONFIG_HOME/brellicourt/allegro.cfg, or
// $HOME/.config/brellicourt/allegro.cfg where XDG_CONFIG_HOME is unset, empty or relative
// (the XDG base directory rules ignore a relative one); on Windows
// %APPDATA%\Brellicourt\allegro.cfg. Empty where the environment names no absolute folder for
// it. linux/playerconfig.cpp and windows/playerconfig.cpp are its two sides; the launcher's
// --help (dist/brellicourt.in) follows the same rule. Called by readPlayerSettings as the game
// starts.
std::filesystem::path playerConfigFile();

#endif
