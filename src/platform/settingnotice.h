// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SETTINGNOTICE_H
#define BRELLICOURT_SETTINGNOTICE_H

// Tells the player of a setting in allegro.cfg that the game cannot use, as it starts: one
// line on standard error, where a player who started the game from a terminal sees it; on
// Windows, where a game started from Explorer or the Start menu has no terminal, in a message
// box as well (windows/settingnotice.cpp). Called by readBatKeys for each bad value; the
// game goes on with its default.
void noticeBadSetting(const char* line);

#endif
