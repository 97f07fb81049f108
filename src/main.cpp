// SPDX-License-Identifier: MIT
// Brellicourt: the program's lifetime. Start-up runs in a fixed order, then the loop runs the
// owed game ticks and draws one frame per pass until a quit is requested.

#include <allegro.h>
#include <cstdio>
#include <cstdlib>

#include "ball.h"
#include "batkeys.h"
#include "datafiles.h"
#include "displayexchange.h"
#include "displayloss.h"
#include "exitlimit.h"
#include "game.h"
#include "keyplaces.h"
#include "paddle.h"
#include "playersettings.h"
#include "quitsignals.h"
#include "sound/sounddriver.h"
#include "soundnotice.h"
#include "soundsearch.h"
#include "timerperiod.h"
#include "windowidentity.h"

namespace {

// After a failed start-up step, once its message is shown. exit runs Allegro's shutdown from
// the at-exit list but destroys none of main's objects: their images go with the process.
[[noreturn]] void endStartup() {
    releaseResources();
    limitSoundShutdown(1);
    std::exit(1);
}

} // namespace

int main(int, char**) {
    // Before Allegro opens the display and replaces the signal handlers: a lost display or a
    // termination signal then never runs Allegro's shutdown while this thread still draws.
    installDisplayLossHandlers();
    installQuitSignals();
    // Also before allegro_init, which creates the window with its class and icon.
    setWindowIdentity();
    // Before allegro_init too, which reads its [system] settings from allegro.cfg: the
    // player's own file goes before it for every setting.
    readPlayerSettings();
    holdQuitSignals();
    const int started = allegro_init();
    installQuitSignals();
    releaseQuitSignals();
    // Without a system driver (no display, say) every later Allegro call may crash, so this is
    // reported on stderr without going through Allegro at all.
    if (started != 0) {
        std::fprintf(stderr, "Error starting Allegro: %s\n",
                     allegro_error[0] ? allegro_error : "no system driver available");
        return 1;
    }
    setWindowIcons();
    // Before install_sound looks for a driver: the game's own is tried first.
    registerSoundDriver();
    set_window_title("Brellicourt");
    // From the shipped allegro.cfg, which allegro_init has read, under the player's own; the
    // keys' places before install_keyboard maps the keycodes with them.
    readBatKeys();
    placeKeysByPosition();
    // Each frame to the display and each key from it without waiting for Allegro's thread;
    // once the main thread is done with the connection by itself (the icons, the keys'
    // places), as Allegro's lock keeps its count outside the lock.
    startDisplayExchange();
    if (install_keyboard() < 0) {
        allegro_message("Error installing keyboard handler.");
        endStartup();
    }
    askForFineTimer();
    if (install_timer() < 0) {
        allegro_message("Error installing timer.\n");
        endStartup();
    }
    // The mouse is never read, but the game does not start without it.
    if (install_mouse() < 0) {
        allegro_message("Error installing mouse handler.\n");
        endStartup();
    }
    set_close_button_callback(onCloseButton);
    // From here on ticks are owed while start-up goes on; the first catch-up runs them all.
    install_int_ex(onTimerTick, BPS_TO_TIMER(120));
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 800, 600, 0, 0) < 0) {
        allegro_message("Error setting graphics mode %dx%dx%d.\n", 800, 600, 32);
        endStartup();
    }

    Ball ball;
    Paddle paddles[2];
    paddles[0].setX(50);
    paddles[0].setY(275);
    paddles[1].setX(739);
    paddles[1].setY(275);

    beginSoundSearch();
    const int soundInstalled = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
    endSoundSearch();
    if (soundInstalled < 0) {
        allegro_message("Error initializeing sound.");
        endStartup();
    }
    noticeSilence();
    beepSample = loadSampleFile("beep.wav");
    if (!beepSample) {
        allegro_message("Error loading beep.wav.\n%s", allegro_error);
        endStartup();
    }
    offSample = loadSampleFile("off.wav");
    if (!offSample) {
        allegro_message("Error loading off.wav.");
        endStartup();
    }
    backBuffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!backBuffer) {
        allegro_message("Error creating buffer.");
        endStartup();
    }

    // Never sleeps or yields: frames follow one another as fast as the machine allows, while
    // the game advances only by the timer's ticks, however many are owed. Only a frame after
    // a tick (or the first) differs from the one before, and only it is sent at once.
    bool advanced = true;
    while (!quitRequested.load()) {
        while (pendingTicks.load() > 0) {
            updateGame(ball, paddles);
            pendingTicks.fetch_sub(1);
            advanced = true;
        }
        drawFrame(ball, paddles);
        if (advanced)
            sendFrame();
        advanced = false;
    }

    releaseResources();
    limitSoundShutdown(0);
    return 0;
}
END_OF_MAIN()
