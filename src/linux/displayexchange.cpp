// SPDX-License-Identifier: MIT
// The Linux side of displayexchange.h.
#include "displayexchange.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <thread>

namespace {

std::atomic<bool> stopping{false};
std::thread exchanger;

// Flushes what was drawn, which also reads what the server has sent; only when that holds
// events does it take Allegro's full step, a round trip and the events handed to its
// keyboard, so an idle connection costs no round trip a millisecond.
void exchange(int connection) {
    pollfd readable{connection, POLLIN, 0};
    while (!stopping.load()) {
        poll(&readable, 1, 1);
        XLOCK();
        XFlush(_xwin.display);
        const bool events = XEventsQueued(_xwin.display, QueuedAlready) > 0;
        XUNLOCK();
        if (events)
            _xwin_handle_input();
    }
}

// From the at-exit list, where it goes after Allegro's shutdown and so runs before it.
void stopDisplayExchange() {
    stopping.store(true);
    if (exchanger.joinable())
        exchanger.join();
}

} // namespace

void startDisplayExchange() {
    if (!_xwin.display)
        return;
    exchanger = std::thread(exchange, ConnectionNumber(_xwin.display));
    std::atexit(stopDisplayExchange);
}
