// SPDX-License-Identifier: MIT
#include "windowidentity.h"

#include <allegro.h>
#include <xalleg.h>

// Made by tools/make-data.sh from the 32-pixel desktop icon.
#include "org.brellicourt.Brellicourt.xpm"

// Allegro's X11 port reads its window icon from this XPM; no header declares it.
extern "C" char** allegro_icon;

void setWindowIdentity() {
    xwin_set_window_name("brellicourt", "Brellicourt");
    // Allegro only reads the icon, so the constant one may stand in for its own.
    allegro_icon = const_cast<char**>(brellicourtIcon);
}
