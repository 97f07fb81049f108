// SPDX-License-Identifier: MIT
// The game's sound to PulseAudio, by its own client library: a playback stream whose write
// callback, on the library's mainloop thread, fills what the server asks for each time. How
// much the server keeps buffered, and whose each underflow is, follow the rules of
// pulserules.h; what the last stream came to is where the next one starts (a server restarted
// on the same busy machine). The mainloop's thread is given real-time priority as desktop
// audio clients' are (realtime.h). A context or stream that fails (the server killed, or its
// end) is reported through lost(), for the driver to open anew: a failed context cannot
// reconnect.

#include "serverstream.h"

#include <atomic>
#include <ctime>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "pulserules.h"
#include "realtime.h"

namespace {

constexpr size_t frameBytes = 4;

long long monotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// One stream and its connection, from one open to its close. Its calls come from the driver's
// keeper (start, lost, underruns, late, close) and its opener thread (open), one at a time;
// libpulse's callbacks from the mainloop's thread, under the mainloop's lock.
class PulseStream {
public:
    PulseStream(int rate, int quantum, FillFunction fill, uint32_t kept)
        : fill_(fill), callbackBytes_(static_cast<uint32_t>(quantum) * frameBytes),
          margin_(quantum, rate, monotonicNow(), kept), rate_(rate) {}
    ~PulseStream() { tearDown(); }
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    bool open(const std::atomic<bool>& giveUp);
    void start();
    bool lost() const { return gone_.load(); }
    long underruns() const { return underruns_.load(); }
    long late() const { return late_.load(); }
    // What the stream came to keep, for the next one: read once it is closed.
    uint32_t kept() const { return margin_.kept(); }
    // Ends the stream and the connection; once it returns, the mainloop's thread is gone.
    void tearDown();

private:
    static void onWrite(pa_stream* s, size_t bytes, void* self);
    static void onUnderflow(pa_stream* s, void* self);
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    void keep(pa_stream* s);
    void noteThread();
    template <typename Settled> bool waitSettled(Settled settled, const std::atomic<bool>& giveUp);

    FillFunction fill_;
    uint32_t callbackBytes_;
    PulseMargin margin_; // under the mainloop's lock
    int rate_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_buffer_attr bufferAsked_ = {}; // under the mainloop's lock
    // Set on the mainloop's thread once the stream has been open and the context or it fails.
    std::atomic<bool> gone_{false};
    bool opened_ = false; // under the mainloop's lock
    // The thread that opens the stream, and the mainloop's, once it has run a callback while
    // the stream opens: under the mainloop's lock.
    pid_t opener_ = 0;
    pid_t refiller_ = 0;
    // Whether the mainloop's thread runs at real-time priority (PulseMargin::ranDry).
    std::atomic<bool> answersAtOnce_{false};
    // The margin's counts, for the keeper's thread.
    std::atomic<long> underruns_{0};
    std::atomic<long> late_{0};
};

// Asks the server to keep what the margin says from now on.
void PulseStream::keep(pa_stream* s) {
    bufferAsked_.tlength = margin_.kept() * callbackBytes_;
    pa_operation* changed = pa_stream_set_buffer_attr(s, &bufferAsked_, nullptr, nullptr);
    if (changed)
        pa_operation_unref(changed);
}

void PulseStream::onWrite(pa_stream* s, size_t bytes, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    if (self->margin_.asked(monotonicNow()))
        self->keep(s);
    void* out = nullptr;
    size_t length = bytes;
    if (pa_stream_begin_write(s, &out, &length) < 0 || !out)
        return;
    const size_t frames = length / frameBytes;
    self->fill_(static_cast<int16_t*>(out), static_cast<int>(frames));
    pa_stream_write(s, out, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void PulseStream::onUnderflow(pa_stream* s, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    const bool more = self->margin_.ranDry(monotonicNow(), self->answersAtOnce_.load());
    // The late ones first: the keeper never reads more of them than of the underruns.
    self->late_.store(self->margin_.late());
    self->underruns_.store(self->margin_.underruns());
    if (more)
        self->keep(s);
}

// While the stream opens, a callback comes on the opener's thread (pa_context_connect's first
// state, pa_stream_connect_playback's) or on the mainloop's. libpulse learns which thread is
// its mainloop's only once pthread_create has returned to the opener, which a busy machine
// may keep off a processor until the whole handshake is over: the mainloop's is the one that
// is not the opener's.
void PulseStream::noteThread() {
    if (opened_)
        return;
    const pid_t self = currentThread();
    if (self != opener_)
        refiller_ = self;
}

void PulseStream::onContextState(pa_context* c, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    self->noteThread();
    if (self->opened_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        self->gone_.store(true);
    pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulseStream::onStreamState(pa_stream* s, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    self->noteThread();
    if (self->opened_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
        self->gone_.store(true);
    pa_threaded_mainloop_signal(self->mainloop_, 0);
}

// Waits, the mainloop locked, until `settled` holds, the open's bound has gone by or `giveUp`
// is set; the library has no wait of its own with a deadline, so the lock is let go in 10 ms
// steps.
template <typename Settled>
bool PulseStream::waitSettled(Settled settled, const std::atomic<bool>& giveUp) {
    const long long began = monotonicNow();
    while (!giveUp.load() && openStillWaits(monotonicNow() - began)) {
        if (settled())
            return true;
        pa_threaded_mainloop_unlock(mainloop_);
        usleep(10000);
        pa_threaded_mainloop_lock(mainloop_);
    }
    return settled() && !giveUp.load();
}

bool contextSettled(pa_context_state_t state) {
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool streamSettled(pa_stream_state_t state) {
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

void PulseStream::tearDown() {
    if (mainloop_) {
        pa_threaded_mainloop_lock(mainloop_);
        opened_ = false;
        if (stream_) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(mainloop_);
        pa_threaded_mainloop_stop(mainloop_);
        pa_threaded_mainloop_free(mainloop_);
    }
    stream_ = nullptr;
    context_ = nullptr;
    mainloop_ = nullptr;
}

bool PulseStream::open(const std::atomic<bool>& giveUp) {
    opener_ = currentThread();
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_)
        return false;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Brellicourt");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
    context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Brellicourt", props);
    pa_proplist_free(props);
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, onContextState, this);
    // Never starts a server of its own: without one, the driver declines.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(mainloop_) < 0)
        return false;
    pa_threaded_mainloop_lock(mainloop_);
    bool ready = false;
    if (waitSettled([this] { return contextSettled(pa_context_get_state(context_)); }, giveUp) &&
        pa_context_get_state(context_) == PA_CONTEXT_READY) {
        const pa_sample_spec format = {PA_SAMPLE_S16NE, static_cast<uint32_t>(rate_), 2};
        stream_ = pa_stream_new(context_, "Brellicourt", &format, nullptr);
    }
    if (stream_) {
        // The write callback comes with start(): the server asks for data as soon as the
        // stream is connected, corked or not, and Allegro's mixer is not ready yet.
        pa_stream_set_state_callback(stream_, onStreamState, this);
        pa_stream_set_underflow_callback(stream_, onUnderflow, this);
        bufferAsked_.maxlength = static_cast<uint32_t>(-1);
        bufferAsked_.tlength = margin_.kept() * callbackBytes_;
        bufferAsked_.prebuf = static_cast<uint32_t>(-1);
        bufferAsked_.minreq = callbackBytes_;
        bufferAsked_.fragsize = static_cast<uint32_t>(-1);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_playback(stream_, nullptr, &bufferAsked_, flags, nullptr, nullptr) ==
            0)
            ready = waitSettled([this] { return streamSettled(pa_stream_get_state(stream_)); },
                                giveUp) &&
                    pa_stream_get_state(stream_) == PA_STREAM_READY;
    }
    opened_ = ready;
    const pid_t refiller = refiller_;
    pa_threaded_mainloop_unlock(mainloop_);
    if (!ready)
        return false;
    // Before the first sound, and on this thread, so that the mainloop never waits on the
    // system's real-time broker; not when the driver is ending meanwhile.
    if (refiller && !giveUp.load()) {
        makeThreadRealtime(refiller, giveUp);
        const int policy = sched_getscheduler(refiller) & ~SCHED_RESET_ON_FORK;
        answersAtOnce_.store(policy == SCHED_FIFO || policy == SCHED_RR);
    }
    return true;
}

void PulseStream::start() {
    pa_threaded_mainloop_lock(mainloop_);
    pa_stream_set_write_callback(stream_, onWrite, this);
    // What the server asked for before the callback was there.
    const size_t asked = pa_stream_writable_size(stream_);
    if (asked > 0 && asked != static_cast<size_t>(-1))
        onWrite(stream_, asked, this);
    pa_operation* uncork = pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (uncork)
        pa_operation_unref(uncork);
    pa_threaded_mainloop_unlock(mainloop_);
}

// The transport's one stream at a time, which the keeper and its opener take turns at, and
// what the next one starts from.
struct PulseTransport {
    PulseStream* stream = nullptr;
    uint32_t kept = PulseMargin::firstCallbacks;
    // A try that failed is torn down on a thread of its own: a connection to a host whose
    // name is still being looked up waits, as it is disconnected, for the lookup (libpulse
    // joins its resolver's thread), and a resolver that never answers would hold the keeper
    // and so the game's end. Until that is over, no other try is made: it would only wait on
    // the same resolver.
    std::atomic<bool> tearingDown{false};
} pulse;

// Gives up a stream that did not open, without waiting for its teardown.
void abandon(PulseStream* stream) {
    pulse.tearingDown.store(true);
    try {
        std::thread([stream] {
            delete stream;
            pulse.tearingDown.store(false);
        }).detach();
    } catch (const std::system_error&) {
        delete stream;
        pulse.tearingDown.store(false);
    }
}

bool openStream(int rate, int quantum, FillFunction fill, const std::atomic<bool>& giveUp) {
    if (pulse.tearingDown.load())
        return false;
    auto* stream = new PulseStream(rate, quantum, fill, pulse.kept);
    if (!stream->open(giveUp)) {
        abandon(stream);
        return false;
    }
    pulse.stream = stream;
    return true;
}

void startStream() { pulse.stream->start(); }

bool streamLost() { return pulse.stream->lost(); }

long streamUnderruns() { return pulse.stream->underruns(); }

long streamLateUnderruns() { return pulse.stream->late(); }

void closeStream() {
    if (!pulse.stream)
        return;
    pulse.stream->tearDown();
    pulse.kept = pulse.stream->kept();
    delete pulse.stream;
    pulse.stream = nullptr;
}

} // namespace

const ServerStream pulseAudioStream = {"pulseaudio", openStream,      startStream,
                                       streamLost,   streamUnderruns, streamLateUnderruns,
                                       closeStream};
