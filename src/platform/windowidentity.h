// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_WINDOWIDENTITY_H
#define BRELLICOURT_WINDOWIDENTITY_H

// The class and the icon by which a desktop ties the game's window to its launcher: the class
// "Brellicourt" (the desktop entry's StartupWMClass) with the instance name "brellicourt",
// and the game's own icon in place of Allegro's. Allegro gives the top-level window both when
// allegro_init creates it, so main calls this before allegro_init; afterwards the name would
// reach only an inner window. (windows/windowidentity.cpp: on Windows both come from the
// executable itself.)
void setWindowIdentity();

// The game's icon at every size its desktop entry's icons come in (16 to 256 pixels), as
// _NET_WM_ICON, which desktops read in preference to the one small picture Allegro's window
// hints carry (taskbars, window switchers, Xwayland's windows under a Wayland compositor).
// main calls this right after allegro_init, which has made the window but not yet shown it.
// (On Windows nothing: the executable's icon resource holds every size.)
void setWindowIcons();

#endif
