// SPDX-License-Identifier: MIT
// The Linux side of displayexchange.h.
#include "displayexchange.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> stopping{false};
std::thread exchanger;
// Counts the frames sendFrame has handed over since the thread last looked; it also wakes
// the thread to stop.
int framesSent = -1;

// Sleeps until the X connection has something to read or a new frame is drawn, then flushes
// what was drawn, which also reads what the server has sent; only when that holds events
// does it take Allegro's full step, a round trip and the events handed to its keyboard, in
// the same hold of the lock, so no other thread takes those events between the look and the
// step. No clock wakes it: an idle game with nothing new on its screen costs nothing here.
void exchange(int connection) {
    pollfd watched[2] = {{connection, POLLIN, 0}, {framesSent, POLLIN, 0}};
    while (!stopping.load()) {
        if (poll(watched, 2, -1) < 0)
            continue; // EINTR: a signal handled on this thread
        if (watched[1].revents & POLLIN) {
            // Taken to zero: the frames handed over meanwhile all go with this one flush.
            std::uint64_t frames;
            const ssize_t taken = read(framesSent, &frames, sizeof frames);
            (void)taken;
        }
        XLOCK();
        XFlush(_xwin.display);
        if (XEventsQueued(_xwin.display, QueuedAlready) > 0)
            _xwin_handle_input();
        XUNLOCK();
    }
}

// From the at-exit list, where it goes after Allegro's shutdown and so runs before it.
void stopDisplayExchange() {
    stopping.store(true);
    sendFrame();
    if (exchanger.joinable())
        exchanger.join();
}

} // namespace

void startDisplayExchange() {
    if (!_xwin.display)
        return;
    framesSent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without one the game still plays, its frames and keys passed on by Allegro's own thread
    // every 10 ms.
    if (framesSent < 0)
        return;
    exchanger = std::thread(exchange, ConnectionNumber(_xwin.display));
    std::atexit(stopDisplayExchange);
}

void sendFrame() {
    if (framesSent < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter (2^64 - 2 frames unread) cannot happen; the frame would go with the next.
    const ssize_t written = write(framesSent, &one, sizeof one);
    (void)written;
}
