// SPDX-License-Identifier: MIT
// The game's sound to PulseAudio, by its own client library: a playback stream whose write
// callback, on the library's mainloop thread, fills what the server asks for each time. The
// server keeps three callbacks' worth buffered, so that a late callback on a busy machine is
// covered instead of heard as a hole. Each time the stream runs dry all the same (on a busy
// machine the server's requests come late, its own threads kept waiting), the server is asked
// to keep twice as much, up to 24 callbacks (139 ms), as desktop audio clients grow theirs, and
// so are the streams opened after it: an idle machine keeps the first few milliseconds, a busy
// one soon has enough. After 20 s without one it keeps half as much again, down to the first
// three, as PulseAudio's own sinks lower their margin: one stall of a machine otherwise idle
// does not leave the sound late for the rest of the game. That thread is given real-time
// priority as desktop audio clients' are (realtime.h). A context or stream that fails (the
// server killed, or its end) is reported through lost(), for the driver to open anew: a failed
// context cannot reconnect.

#include "serverstream.h"

#include <atomic>
#include <ctime>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "realtime.h"

namespace {

pa_threaded_mainloop* mainloop = nullptr;
pa_context* context = nullptr;
pa_stream* stream = nullptr;
FillFunction fillStream = nullptr;
// Set on the mainloop's thread once the stream has been open and the context or it fails.
std::atomic<bool> gone{false};
bool opened = false;      // under the mainloop's lock
pid_t mainloopThread = 0; // the mainloop's thread, once it has run a callback
std::atomic<long> underflows{0};
std::atomic<long> lateUnderflows{0};
pa_buffer_attr bufferAsked; // under the mainloop's lock
uint32_t callbackBytes = 0;
int streamRate = 0;
// Whether the mainloop's thread runs at real-time priority, so that it answers the server's
// requests at once however busy the machine: only then can an underflow be laid at the
// server's door (onUnderflow).
std::atomic<bool> answersAtOnce{false};
// When the server last asked for sound (CLOCK_MONOTONIC ns), the last few times: on the
// mainloop's thread.
constexpr unsigned askedKept = 16;
long long askedAt[askedKept] = {};
unsigned askedCount = 0;
long long lateAt = 0; // the last underflow the server brought on itself, on the same thread

constexpr size_t frameBytes = 4;
constexpr uint32_t firstCallbacks = 3;
constexpr uint32_t mostCallbacks = 24;
// How many callbacks' worth the server keeps: grown by underruns, and kept for the streams
// opened after (a server restarted on the same busy machine), under the mainloop's lock.
uint32_t keptCallbacks = firstCallbacks;
// Since when the stream has neither run dry nor changed what it keeps (CLOCK_MONOTONIC ns),
// under the mainloop's lock; and how long that must last before it keeps half as much.
long long steadySince = 0;
constexpr long long steadyBeforeLess = 20000000000LL;

long long monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Asks the server to keep `callbacks` callbacks' worth from now on.
void keep(pa_stream* s, uint32_t callbacks, long long now) {
    keptCallbacks = callbacks;
    steadySince = now;
    bufferAsked.tlength = keptCallbacks * callbackBytes;
    pa_operation* changed = pa_stream_set_buffer_attr(s, &bufferAsked, nullptr, nullptr);
    if (changed)
        pa_operation_unref(changed);
}

void onWrite(pa_stream* s, size_t bytes, void*) {
    const long long now = monotonicNow();
    askedAt[askedCount++ % askedKept] = now;
    if (keptCallbacks > firstCallbacks && now - steadySince >= steadyBeforeLess)
        keep(s, keptCallbacks / 2 > firstCallbacks ? keptCallbacks / 2 : firstCallbacks, now);
    void* data = nullptr;
    size_t length = bytes;
    if (pa_stream_begin_write(s, &data, &length) < 0 || !data)
        return;
    const size_t frames = length / frameBytes;
    fillStream(static_cast<int16_t*>(data), static_cast<int>(frames));
    pa_stream_write(s, data, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
}

// Whether the server went without asking for sound, before the underflow it reports `now`,
// for half of what the stream kept or longer: its requests pass its main thread, which a busy
// machine can keep waiting for tens of milliseconds, and the sink takes its sound ahead in
// blocks, so that the stream holds less than it keeps. A server that asks at its pace
// (a callback's worth, every 5.8 ms) and still finds the stream empty found it too thin. One
// within what the stream now keeps of the last late one is the same dry spell: the server
// fills the grown stream only as it plays.
bool serverAskedLate(long long now) {
    const long long kept = 1000000000LL * bufferAsked.tlength / frameBytes / streamRate;
    if (lateAt && now - lateAt < kept)
        return true;
    long long last = now;
    for (unsigned back = 1; back <= askedKept && back <= askedCount; ++back) {
        const long long asked = askedAt[(askedCount - back) % askedKept];
        if (last - asked >= kept / 2)
            return true;
        if (now - asked > 1000000000LL)
            break;
        last = asked;
    }
    return false;
}

// The server found the stream empty and played silence: twice as much is kept from now.
void onUnderflow(pa_stream* s, void*) {
    const long long now = monotonicNow();
    if (answersAtOnce.load() && serverAskedLate(now)) {
        lateAt = now;
        lateUnderflows.fetch_add(1);
    }
    underflows.fetch_add(1);
    steadySince = now;
    if (keptCallbacks < mostCallbacks)
        keep(s, 2 * keptCallbacks < mostCallbacks ? 2 * keptCallbacks : mostCallbacks, now);
}

void onContextState(pa_context* c, void*) {
    // pa_context_connect reports its first state on the thread that calls it, before the
    // mainloop runs; every later one comes on the mainloop's thread.
    if (pa_threaded_mainloop_in_thread(mainloop))
        mainloopThread = static_cast<pid_t>(syscall(SYS_gettid));
    if (opened && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        gone.store(true);
    pa_threaded_mainloop_signal(mainloop, 0);
}

void onStreamState(pa_stream* s, void*) {
    if (opened && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        gone.store(true);
    pa_threaded_mainloop_signal(mainloop, 0);
}

// Waits, the mainloop locked, until `settled` holds, a second has gone or `giveUp` is set;
// the library has no wait of its own with a deadline, so the lock is let go in 10 ms steps.
template <typename Settled> bool waitSettled(Settled settled, const std::atomic<bool>& giveUp) {
    for (int step = 0; step < 100 && !giveUp.load(); ++step) {
        if (settled())
            return true;
        pa_threaded_mainloop_unlock(mainloop);
        usleep(10000);
        pa_threaded_mainloop_lock(mainloop);
    }
    return settled() && !giveUp.load();
}

bool contextSettled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool streamSettled(pa_stream_state_t state) {
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

void closeStream() {
    if (mainloop) {
        pa_threaded_mainloop_lock(mainloop);
        opened = false;
        if (stream) {
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
    }
    stream = nullptr;
    context = nullptr;
    mainloop = nullptr;
}

bool openStream(int rate, int quantum, FillFunction fill, const std::atomic<bool>& giveUp) {
    fillStream = fill;
    opened = false;
    mainloopThread = 0;
    gone.store(false);
    underflows.store(0);
    lateUnderflows.store(0);
    answersAtOnce.store(false);
    askedCount = 0;
    lateAt = 0;
    steadySince = monotonicNow();
    streamRate = rate;
    mainloop = pa_threaded_mainloop_new();
    if (!mainloop)
        return false;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Brellicourt");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
    context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop), "Brellicourt", props);
    pa_proplist_free(props);
    if (!context) {
        closeStream();
        return false;
    }
    pa_context_set_state_callback(context, onContextState, nullptr);
    // Never starts a server of its own: without one, the driver declines.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop) < 0) {
        closeStream();
        return false;
    }
    pa_threaded_mainloop_lock(mainloop);
    // A server that is stopped, or still starting, takes the connection and answers late or
    // never: given up on after a second.
    bool ready = false;
    if (waitSettled([] { return contextSettled(pa_context_get_state(context)); }, giveUp) &&
        pa_context_get_state(context) == PA_CONTEXT_READY) {
        const pa_sample_spec format = {PA_SAMPLE_S16NE, static_cast<uint32_t>(rate), 2};
        stream = pa_stream_new(context, "Brellicourt", &format, nullptr);
    }
    if (stream) {
        // The write callback comes with start(): the server asks for data as soon as the
        // stream is connected, corked or not, and Allegro's mixer is not ready yet.
        pa_stream_set_state_callback(stream, onStreamState, nullptr);
        pa_stream_set_underflow_callback(stream, onUnderflow, nullptr);
        callbackBytes = static_cast<uint32_t>(quantum) * frameBytes;
        bufferAsked.maxlength = static_cast<uint32_t>(-1);
        bufferAsked.tlength = keptCallbacks * callbackBytes;
        bufferAsked.prebuf = static_cast<uint32_t>(-1);
        bufferAsked.minreq = callbackBytes;
        bufferAsked.fragsize = static_cast<uint32_t>(-1);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream, nullptr, &bufferAsked, flags, nullptr, nullptr) == 0)
            ready =
                waitSettled([] { return streamSettled(pa_stream_get_state(stream)); }, giveUp) &&
                pa_stream_get_state(stream) == PA_STREAM_READY;
    }
    opened = ready;
    const pid_t refiller = mainloopThread;
    pa_threaded_mainloop_unlock(mainloop);
    if (!ready) {
        closeStream();
        return false;
    }
    // Before the first sound, and on this thread, so that the mainloop never waits on the
    // system's real-time broker; not when the driver is ending meanwhile.
    if (refiller && !giveUp.load()) {
        makeThreadRealtime(refiller, giveUp);
        const int policy = sched_getscheduler(refiller) & ~SCHED_RESET_ON_FORK;
        answersAtOnce.store(policy == SCHED_FIFO || policy == SCHED_RR);
    }
    return true;
}

void startStream() {
    pa_threaded_mainloop_lock(mainloop);
    pa_stream_set_write_callback(stream, onWrite, nullptr);
    // What the server asked for before the callback was there.
    const size_t asked = pa_stream_writable_size(stream);
    if (asked > 0 && asked != static_cast<size_t>(-1))
        onWrite(stream, asked, nullptr);
    pa_operation* uncork = pa_stream_cork(stream, 0, nullptr, nullptr);
    if (uncork)
        pa_operation_unref(uncork);
    pa_threaded_mainloop_unlock(mainloop);
}

bool streamLost() { return gone.load(); }

long streamUnderruns() { return underflows.load(); }

long streamLateUnderruns() { return lateUnderflows.load(); }

} // namespace

const ServerStream pulseAudioStream = {"pulseaudio", openStream,      startStream,
                                       streamLost,   streamUnderruns, streamLateUnderruns,
                                       closeStream};
