// SPDX-License-Identifier: MIT
#include "displayloss.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

[[noreturn]] void endWith(const char* line) {
    const ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
    (void)written; // nothing more can be done about a lost stderr either
    _exit(1);
}

int onConnectionLost(Display*) {
    endWith("Lost the connection to the X display; the game ends.\n");
}

// Names the refused request and the error from Xlib's error database, a local lookup, as
// Xlib's own default handler does; nothing here goes to the server.
int onRequestRefused(Display* display, XErrorEvent* error) {
    char code[16];
    std::snprintf(code, sizeof code, "%u", error->request_code);
    // Only the core requests have names there; an extension's is left as its number.
    char request[64];
    XGetErrorDatabaseText(display, "XRequest", code, "", request, sizeof request);
    char reason[128];
    XGetErrorText(display, error->error_code, reason, sizeof reason);
    char line[320];
    std::snprintf(line, sizeof line,
                  "Lost the game's window: the X server refused %s%srequest %u.%u (%s); the game "
                  "ends.\n",
                  request, *request ? " " : "", error->request_code, error->minor_code, reason);
    endWith(line);
}

} // namespace

void installDisplayLossHandlers() {
    XSetErrorHandler(onRequestRefused);
    XSetIOErrorHandler(onConnectionLost);
    // A connection the server has closed (a force quit's XKillClient) is often met first by
    // a write, Xlib's flush from the display exchange or a blit: unignored, its SIGPIPE would
    // kill the game before Xlib sees the EPIPE and calls onConnectionLost.
    signal(SIGPIPE, SIG_IGN);
}
