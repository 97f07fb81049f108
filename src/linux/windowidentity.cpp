// SPDX-License-Identifier: MIT
#include "windowidentity.h"

#include <X11/Xatom.h>
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <vector>

// Made by tools/make-data.sh from the 32-pixel desktop icon.
#include "org.brellicourt.Brellicourt.xpm"
// Made by the build (tools/make-window-icons.py) from every size of the desktop icon.
#include "windowicons.inc"

// Allegro's X11 port reads its window icon from this XPM; no header declares it.
extern "C" char** allegro_icon;

void setWindowIdentity() {
    xwin_set_window_name("brellicourt", "Brellicourt");
    // Allegro only reads the icon, so the constant one may stand in for its own.
    allegro_icon = const_cast<char**>(brellicourtIcon);
}

void setWindowIcons() {
    // Xlib takes a property of format 32 as an array of long, whatever long's width.
    const std::vector<unsigned long> icons(std::begin(windowIcons), std::end(windowIcons));
    // Allegro's input thread shares the display connection, under its lock.
    XLOCK();
    if (_xwin.display && _xwin.wm_window != None) {
        XChangeProperty(_xwin.display, _xwin.wm_window,
                        XInternAtom(_xwin.display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(icons.data()),
                        static_cast<int>(icons.size()));
        XFlush(_xwin.display);
    }
    XUNLOCK();
}
