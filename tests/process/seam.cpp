// SPDX-License-Identifier: MIT
// A link-time seam around the game's own main: the Allegro calls that main and the playfield
// objects make are routed here (-Wl,--wrap), written to a trace file, and made to fail or to
// stall on request, so that the process tests can cause start-up failures that cannot be
// caused for real and can watch the order of start-up, ticks, frames and shutdown.
//
//   BRELLICOURT_TRACE=file        one line per call, appended
//   BRELLICOURT_TRACE_TICKS=1     frames are traced as "drawFrame DELIVERED RUN": the ticks
//                                 the timer had delivered and the loop had run by then
//   BRELLICOURT_FAIL=name         that call fails (create_bitmap: only the 800 x 600 buffer)
//   BRELLICOURT_STALL_AT=name     that call first sleeps 200 ms, so ticks are owed meanwhile
//   BRELLICOURT_CLOSE_AT=name     the close button is used during that call
//   BRELLICOURT_CLOSE_AFTER_FRAMES=n   the close button is used after the n-th frame
//   BRELLICOURT_CLOSE_IN_CATCH_UP=1    the close button is used in the first catch-up of at
//                                      least three owed ticks, after its first tick
//   BRELLICOURT_SIGNAL_AT=name    that call first raises the signal BRELLICOURT_SIGNAL (a
//                                 number): a desktop ending the game at that moment of start-up
//                                 (setWindowIdentity: the game's own step before allegro_init)
//   BRELLICOURT_EXCHANGE_ALONE=1  the display exchange is the only thread that takes in the
//                                 X connection's events (Allegro's own thread, which would also
//                                 flush and read every 10 ms, is made to do nothing), and what
//                                 it did is traced: each frame handed to it waits up to 5 s
//                                 for its next flush, "sendFrame flushed" or "sendFrame
//                                 unflushed" (then no later frame waits), and at exit
//                                 "exchange reads R empty_reads E idle_wakes W": Allegro's
//                                 input steps it took, those of them with no event queued,
//                                 and its waits on the connection that ended with nothing

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <xalleg.h>

#include "game.h"

namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void trace(const std::string& line) {
    static int fd = -2;
    if (fd == -2)
        fd = *env("BRELLICOURT_TRACE")
                 ? open(env("BRELLICOURT_TRACE"), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                 : -1;
    if (fd < 0)
        return;
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0)
        std::perror("trace");
}

// Called on entry to every wrapped call: fails it if asked, stalls it or uses the close button.
bool enter(const char* name) {
    if (std::strcmp(env("BRELLICOURT_STALL_AT"), name) == 0)
        usleep(200 * 1000);
    if (std::strcmp(env("BRELLICOURT_SIGNAL_AT"), name) == 0) {
        trace(std::string("signal ") + env("BRELLICOURT_SIGNAL"));
        raise(std::atoi(env("BRELLICOURT_SIGNAL")));
    }
    if (std::strcmp(env("BRELLICOURT_CLOSE_AT"), name) == 0) {
        trace("close");
        onCloseButton();
    }
    return std::strcmp(env("BRELLICOURT_FAIL"), name) == 0;
}

// Names for the bitmaps and samples in the order they were made, so a trace can tell which
// one is destroyed.
const void* made[64];
char madeKind[64];
int madeCount = 0;

std::string label(const void* p, char kind) {
    if (!p)
        return "null";
    for (int i = 0; i < madeCount; ++i)
        if (made[i] == p)
            return std::string(1, madeKind[i]) + std::to_string(i + 1);
    if (madeCount < 64) {
        made[madeCount] = p;
        madeKind[madeCount] = kind;
        ++madeCount;
        return std::string(1, kind) + std::to_string(madeCount);
    }
    return "?";
}

int result(const char* name, bool fail, int real) {
    trace(std::string(name) + " -> " + std::to_string(fail ? -1 : real));
    return fail ? -1 : real;
}

// The game's timer callback, counted on its way: each frame's trace line says how many ticks
// the timer had delivered and how many the loop had run by then.
std::atomic<long> ticksDelivered{0};
long ticksRun = 0;

void countedTimerTick() {
    ticksDelivered.fetch_add(1);
    onTimerTick();
}

// The display exchange's steps, counted where it calls Xlib, Allegro and poll, which it
// does from the game's own code and so through the wrappers below.
bool exchangeAlone() { return *env("BRELLICOURT_EXCHANGE_ALONE") != 0; }
std::atomic<long> exchangeFlushes{0};
std::atomic<long> exchangeReads{0};
std::atomic<long> exchangeEmptyReads{0};
std::atomic<long> exchangeIdleWakes{0};
pthread_t mainThread;
bool waitForFlushes = true;
thread_local bool inExchangeRead = false;

// Allegro's input handler while the exchange is alone: Allegro's own thread calls it every
// 10 ms and gets nothing done; the exchange's calls do Allegro's usual step.
void exchangeOnlyInput() {
    if (inExchangeRead)
        _xwin_private_handle_input();
}

void traceExchange() {
    trace("exchange reads " + std::to_string(exchangeReads.load()) + " empty_reads " +
          std::to_string(exchangeEmptyReads.load()) + " idle_wakes " +
          std::to_string(exchangeIdleWakes.load()));
}

} // namespace

extern "C" {

void _xwin_private_handle_input();
int __real_XFlush(Display* display);
int __real_poll(pollfd* fds, nfds_t count, int timeout);
void __real__xwin_handle_input();
void __real__Z9sendFramev();

int __wrap_XFlush(Display* display) {
    // Counted before it starts: a flush counted after a frame was handed over sends it.
    if (!pthread_equal(pthread_self(), mainThread))
        exchangeFlushes.fetch_add(1);
    return __real_XFlush(display);
}

int __wrap_poll(pollfd* fds, nfds_t count, int timeout) {
    const int ready = __real_poll(fds, count, timeout);
    bool onConnection = false;
    for (nfds_t i = 0; i < count; ++i)
        onConnection =
            onConnection || (_xwin.display && fds[i].fd == ConnectionNumber(_xwin.display));
    if (onConnection && ready == 0)
        exchangeIdleWakes.fetch_add(1);
    return ready;
}

// Called by the exchange with Allegro's lock held, so what it sees queued is what the step
// will find.
void __wrap__xwin_handle_input() {
    exchangeReads.fetch_add(1);
    if (XEventsQueued(_xwin.display, QueuedAlready) == 0)
        exchangeEmptyReads.fetch_add(1);
    inExchangeRead = true;
    __real__xwin_handle_input();
    inExchangeRead = false;
}

void __wrap__Z9sendFramev() {
    const long before = exchangeFlushes.load();
    __real__Z9sendFramev();
    if (!exchangeAlone())
        return;
    if (!waitForFlushes) {
        trace("sendFrame unwatched");
        return;
    }
    for (int waited = 0; waited < 50000 && exchangeFlushes.load() == before; ++waited)
        usleep(100);
    const bool flushed = exchangeFlushes.load() != before;
    trace(flushed ? "sendFrame flushed" : "sendFrame unflushed");
    waitForFlushes = flushed;
}

int __real_install_keyboard();
int __real_install_timer();
int __real_install_mouse();
void __real_set_close_button_callback(void (*proc)());
int __real_install_int_ex(void (*proc)(), long speed);
void __real_set_color_depth(int depth);
int __real_set_gfx_mode(int card, int w, int h, int vw, int vh);
int __real_install_sound(int digi, int midi, const char* cfg);
SAMPLE* __real_load_sample(const char* name);
BITMAP* __real_load_bitmap(const char* name, RGB* pal);
BITMAP* __real_create_bitmap(int w, int h);
void __real_destroy_bitmap(BITMAP* b);
void __real_destroy_sample(SAMPLE* s);
void __real_allegro_message(const char* fmt, ...);

void __real__Z17setWindowIdentityv();

// setWindowIdentity(), the game's last step before it holds the signals for allegro_init.
void __wrap__Z17setWindowIdentityv() {
    mainThread = pthread_self();
    enter("setWindowIdentity");
    __real__Z17setWindowIdentityv();
}

// The first call after the display exchange has started.
int __wrap_install_keyboard() {
    if (exchangeAlone()) {
        XLOCK();
        _xwin_input_handler = exchangeOnlyInput;
        XUNLOCK();
        std::atexit(traceExchange);
    }
    bool fail = enter("install_keyboard");
    return result("install_keyboard", fail, fail ? 0 : __real_install_keyboard());
}

int __wrap_install_timer() {
    bool fail = enter("install_timer");
    return result("install_timer", fail, fail ? 0 : __real_install_timer());
}

int __wrap_install_mouse() {
    bool fail = enter("install_mouse");
    // Allegro reports the number of buttons; only the sign matters to the game.
    int real = fail ? 0 : __real_install_mouse();
    return result("install_mouse", fail, real < 0 ? -1 : 0);
}

void __wrap_set_close_button_callback(void (*proc)()) {
    enter("set_close_button_callback");
    trace(std::string("set_close_button_callback ") +
          (proc == onCloseButton ? "onCloseButton" : "other"));
    __real_set_close_button_callback(proc);
}

int __wrap_install_int_ex(void (*proc)(), long speed) {
    enter("install_int_ex");
    trace(std::string("install_int_ex ") + (proc == onTimerTick ? "onTimerTick " : "other ") +
          std::to_string(speed));
    return __real_install_int_ex(proc == onTimerTick ? countedTimerTick : proc, speed);
}

void __wrap_set_color_depth(int depth) {
    enter("set_color_depth");
    trace("set_color_depth " + std::to_string(depth));
    __real_set_color_depth(depth);
}

int __wrap_set_gfx_mode(int card, int w, int h, int vw, int vh) {
    bool fail = enter("set_gfx_mode");
    trace("set_gfx_mode " + std::string(card == GFX_AUTODETECT_WINDOWED ? "windowed " : "other ") +
          std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(vw) + "x" +
          std::to_string(vh));
    return result("set_gfx_mode", fail, fail ? 0 : __real_set_gfx_mode(card, w, h, vw, vh));
}

int __wrap_install_sound(int digi, int midi, const char* cfg) {
    bool fail = enter("install_sound");
    trace("install_sound " + std::string(digi == DIGI_AUTODETECT ? "autodetect " : "other ") +
          (midi == MIDI_NONE ? "none " : "other ") + (cfg ? "cfg" : "null"));
    return result("install_sound", fail, fail ? 0 : __real_install_sound(digi, midi, cfg));
}

SAMPLE* __wrap_load_sample(const char* name) {
    enter("load_sample");
    SAMPLE* s = __real_load_sample(name);
    trace(std::string("load_sample ") + name + " -> " + label(s, 's'));
    return s;
}

BITMAP* __wrap_load_bitmap(const char* name, RGB* pal) {
    enter("load_bitmap");
    BITMAP* b = __real_load_bitmap(name, pal);
    trace(std::string("load_bitmap ") + name + (pal ? " pal" : " null") + " -> " + label(b, 'b'));
    return b;
}

BITMAP* __wrap_create_bitmap(int w, int h) {
    bool fail = enter("create_bitmap") && w == 800 && h == 600;
    BITMAP* b = fail ? nullptr : __real_create_bitmap(w, h);
    trace("create_bitmap " + std::to_string(w) + "x" + std::to_string(h) + " -> " + label(b, 'b'));
    return b;
}

void __wrap_destroy_bitmap(BITMAP* b) {
    trace("destroy_bitmap " + label(b, 'b'));
    __real_destroy_bitmap(b);
}

void __wrap_destroy_sample(SAMPLE* s) {
    trace("destroy_sample " + label(s, 's'));
    __real_destroy_sample(s);
}

void __wrap_allegro_message(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // Line breaks written as \n keep the trace one call per line.
    std::string escaped;
    for (const char* c = text; *c; ++c)
        escaped += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    trace("allegro_message " + escaped);
    __real_allegro_message("%s", text);
}

void __real__Z10updateGameR4BallRA2_6Paddle(Ball& ball, Paddle (&paddles)[2]);
void __real__Z9drawFrameRK4BallRA2_K6Paddle(const Ball& ball, const Paddle (&paddles)[2]);

void __wrap__Z10updateGameR4BallRA2_6Paddle(Ball& ball, Paddle (&paddles)[2]) {
    static bool closed = false;
    trace("updateGame");
    // Called before the tick is taken off the count: at least three owed means two more
    // follow this one in the same catch-up.
    if (!closed && *env("BRELLICOURT_CLOSE_IN_CATCH_UP") && pendingTicks.load() >= 3) {
        closed = true;
        trace("close");
        onCloseButton();
    }
    __real__Z10updateGameR4BallRA2_6Paddle(ball, paddles);
    ++ticksRun;
}

void __wrap__Z9drawFrameRK4BallRA2_K6Paddle(const Ball& ball, const Paddle (&paddles)[2]) {
    static long frames = 0;
    // Read before ticksRun: a tick delivered after this read is owed to the next frame.
    const long delivered = ticksDelivered.load();
    if (*env("BRELLICOURT_TRACE_TICKS"))
        trace("drawFrame " + std::to_string(delivered) + " " + std::to_string(ticksRun));
    else
        trace("drawFrame");
    __real__Z9drawFrameRK4BallRA2_K6Paddle(ball, paddles);
    const long closeAfter = std::atol(env("BRELLICOURT_CLOSE_AFTER_FRAMES"));
    if (++frames == closeAfter) {
        trace("close");
        onCloseButton();
    }
}
}
