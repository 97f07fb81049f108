// SPDX-License-Identifier: MIT
// The game's sound to PipeWire, by its own client library: a playback stream whose process
// callback runs on PipeWire's data thread and fills the buffer PipeWire hands it, for as many
// frames as that cycle asks for. A callback that finds no buffer to fill (the graph has not
// given back the last one) is counted as the stream running dry. (A cycle the graph's own
// clock skips, a late timer of the server's, is the server's doing: every stream of it loses
// the same sound, the suite's recording too.) A server that goes (a core error: -EPIPE when it
// is killed) or drops the stream is reported through lost(), for the driver to open anew.
//
// The client library is made without any configuration file: the files' own client set-up
// loads PipeWire's real-time module, which asks the system bus for real-time priority with no
// deadline and blind to the game's end, so that a bus that takes the connection and never
// answers would keep the stream from ever reaching the server. The modules a stream needs are
// loaded by name, and the data thread is made real-time by the game's own exchange
// (realtime.h), bounded, as PulseAudio's mainloop is.

#include "serverstream.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>
#include <pthread.h>
#include <spa/param/audio/format-utils.h>
#include <string>
#include <unistd.h>

#include "pipewirerules.h"
#include "realtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t frameBytes = 4;

// What the client set-up files of PipeWire 0.3 and 1.x give a client, but for the real-time
// module: the native protocol, the nodes a stream is made of, and the audio converter the
// adapter wraps the stream's node in.
constexpr const char* modules[] = {"libpipewire-module-protocol-native",
                                   "libpipewire-module-client-node", "libpipewire-module-adapter"};
constexpr const char* spaLibraries[][2] = {{"audio.convert.*", "audioconvert/libspa-audioconvert"},
                                           {"support.*", "support/libspa-support"}};

// One stream to PipeWire, from open() to close(). Its callbacks come on the loop's thread
// (states, errors) and the data thread (process), with the object as their data.
class PipeWireStream {
public:
    bool open(int rate, int quantum, FillFunction fill, const std::atomic<bool>& giveUp);
    void start();
    bool lost() const { return gone_.load(); }
    long underruns() const { return dry_.load(); }
    void close();

private:
    static void onProcess(void* data);
    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*);
    static void onCoreError(void* data, uint32_t id, int, int, const char*);
    static int onDataThread(spa_loop*, bool, uint32_t, const void*, size_t, void* data);
    static const pw_core_events coreEvents;
    static const pw_stream_events streamEvents;

    bool makeContext();
    bool connectStream(int rate, int quantum);
    void waitOpen(const std::atomic<bool>& giveUp);
    void makeDataThreadRealtime(const std::atomic<bool>& giveUp);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook streamListener_ = {};
    spa_hook coreListener_ = {};
    FillFunction fill_ = nullptr;
    pw_stream_state lastState_ = PW_STREAM_STATE_UNCONNECTED; // under the loop's lock
    bool opened_ = false;                                     // under the loop's lock
    // Set on the loop's thread once the stream has been open and the server or the stream goes.
    std::atomic<bool> gone_{false};
    std::atomic<long> dry_{0};
    // The data thread's id, told by the thread itself once its loop runs, and the thread that
    // asks it.
    std::atomic<pid_t> dataThread_{0};
    std::atomic<pid_t> asker_{0};
};

void PipeWireStream::onProcess(void* data) {
    auto* self = static_cast<PipeWireStream*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
    if (!b) {
        self->dry_.fetch_add(1);
        return;
    }
    spa_data& out = b->buffer->datas[0];
    if (out.data) {
        const uint32_t frames = framesToFill(b->requested, out.maxsize, frameBytes);
        self->fill_(static_cast<int16_t*>(out.data), static_cast<int>(frames));
        out.chunk->offset = 0;
        out.chunk->stride = frameBytes;
        out.chunk->size = frames * frameBytes;
    } else {
        out.chunk->size = 0;
    }
    pw_stream_queue_buffer(self->stream_, b);
}

void PipeWireStream::onStateChanged(void* data, pw_stream_state, pw_stream_state state,
                                    const char*) {
    auto* self = static_cast<PipeWireStream*>(data);
    self->lastState_ = state;
    if (self->opened_ && streamStateIsLoss(state))
        self->gone_.store(true);
    pw_thread_loop_signal(self->loop_, false);
}

void PipeWireStream::onCoreError(void* data, uint32_t id, int, int, const char*) {
    auto* self = static_cast<PipeWireStream*>(data);
    if (!coreErrorIsLoss(id))
        return;
    self->lastState_ = PW_STREAM_STATE_ERROR;
    if (self->opened_)
        self->gone_.store(true);
    pw_thread_loop_signal(self->loop_, false);
}

// On the data thread: its id, and the name PipeWire 1.x gives it, which 0.3 does not, so that
// a player's `top -H` tells it from the game's other threads on either. PipeWire 1.x runs an
// invoke on the caller's own thread while the loop has not started: that one is no answer.
int PipeWireStream::onDataThread(spa_loop*, bool, uint32_t, const void*, size_t, void* data) {
    auto* self = static_cast<PipeWireStream*>(data);
    const auto thread = currentThread();
    if (thread == self->asker_.load())
        return 0;
    pthread_setname_np(pthread_self(), "data-loop.0");
    self->dataThread_.store(thread);
    return 0;
}

pw_core_events coreEventsMade(void (*error)(void*, uint32_t, int, int, const char*)) {
    pw_core_events events = {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = error;
    return events;
}

pw_stream_events streamEventsMade(void (*state)(void*, pw_stream_state, pw_stream_state,
                                                const char*),
                                  void (*process)(void*)) {
    pw_stream_events events = {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = state;
    events.process = process;
    return events;
}

const pw_core_events PipeWireStream::coreEvents = coreEventsMade(onCoreError);
const pw_stream_events PipeWireStream::streamEvents = streamEventsMade(onStateChanged, onProcess);

// The context with no configuration file read (config.name "null"; 1.x refuses a context
// without modules unless told it may start with none), as quiet as the files make a client.
bool PipeWireStream::makeContext() {
    pw_properties* properties =
        pw_properties_new(PW_KEY_CONFIG_NAME, "null", "context.modules.allow-empty", "true",
                          "log.level", "0", nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), properties, 0);
    if (!context_)
        return false;
    for (const auto& library : spaLibraries)
        if (pw_context_add_spa_lib(context_, library[0], library[1]) < 0)
            return false;
    for (const char* name : modules)
        if (!pw_context_load_module(context_, name, nullptr, nullptr))
            return false;
    return true;
}

// Under the loop's lock: the core and the stream, connected paused.
bool PipeWireStream::connectStream(int rate, int quantum) {
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_)
        return false;
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    const std::string latency = std::to_string(quantum) + "/" + std::to_string(rate);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                             "Playback", PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME,
                                             "Brellicourt", PW_KEY_NODE_NAME, "brellicourt",
                                             PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
    stream_ = pw_stream_new(core_, "Brellicourt", props);
    if (!stream_)
        return false;
    pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info = {};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = static_cast<uint32_t>(rate);
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags =
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                     PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    return pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
}

// Under the loop's lock: until the server has made the stream's node (paused, until
// started), it failed, the wait is over or the game ends; giveUp is looked at every 50 ms.
void PipeWireStream::waitOpen(const std::atomic<bool>& giveUp) {
    const Clock::time_point began = Clock::now();
    while (openWaitGoesOn(Clock::now() - began) && !giveUp.load() &&
           lastState_ != PW_STREAM_STATE_PAUSED && lastState_ != PW_STREAM_STATE_ERROR) {
        timespec until;
        pw_thread_loop_get_time(loop_, &until, 50 * SPA_NSEC_PER_MSEC);
        pw_thread_loop_timed_wait_full(loop_, &until);
    }
}

// On the opener's thread, the loop unlocked, before the first sound. The data thread is asked
// for its id, never waited on: the question is put again every 20 ms until it answers, since
// PipeWire 1.x answers one put before its data loop runs on the asker's own thread; it is put
// under the loop's lock, as the loop's own thread puts its own (0.3's queue takes one writer
// at a time).
void PipeWireStream::makeDataThreadRealtime(const std::atomic<bool>& giveUp) {
    asker_.store(currentThread());
    pw_loop* data = pw_data_loop_get_loop(pw_context_get_data_loop(context_));
    const Clock::time_point began = Clock::now();
    for (int step = 0;
         !dataThread_.load() && !giveUp.load() && openWaitGoesOn(Clock::now() - began); ++step) {
        if (step % 20 == 0) {
            pw_thread_loop_lock(loop_);
            pw_loop_invoke(data, onDataThread, 0, nullptr, 0, false, this);
            pw_thread_loop_unlock(loop_);
        }
        usleep(1000);
    }
    if (dataThread_.load() && !giveUp.load())
        makeThreadRealtime(dataThread_.load(), giveUp);
}

bool PipeWireStream::open(int rate, int quantum, FillFunction fill,
                          const std::atomic<bool>& giveUp) {
    fill_ = fill;
    lastState_ = PW_STREAM_STATE_UNCONNECTED;
    opened_ = false;
    gone_.store(false);
    dry_.store(0);
    dataThread_.store(0);
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("brellicourt-sound", nullptr);
    if (!loop_)
        return false;
    if (!makeContext() || pw_thread_loop_start(loop_) != 0) {
        close();
        return false;
    }
    pw_thread_loop_lock(loop_);
    bool ready = false;
    if (connectStream(rate, quantum)) {
        waitOpen(giveUp);
        ready = lastState_ == PW_STREAM_STATE_PAUSED && !giveUp.load();
    }
    opened_ = ready;
    pw_thread_loop_unlock(loop_);
    if (!ready) {
        close();
        return false;
    }
    makeDataThreadRealtime(giveUp);
    return true;
}

void PipeWireStream::start() {
    pw_thread_loop_lock(loop_);
    pw_stream_set_active(stream_, true);
    pw_thread_loop_unlock(loop_);
}

void PipeWireStream::close() {
    if (loop_) {
        pw_thread_loop_lock(loop_);
        opened_ = false;
        // Removes the stream from the data thread before returning: no process call after.
        if (stream_)
            pw_stream_destroy(stream_);
        if (core_)
            pw_core_disconnect(core_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        if (context_)
            pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }
    stream_ = nullptr;
    core_ = nullptr;
    context_ = nullptr;
    loop_ = nullptr;
}

PipeWireStream pipeWire;

bool openStream(int rate, int quantum, FillFunction fill, const std::atomic<bool>& giveUp) {
    return pipeWire.open(rate, quantum, fill, giveUp);
}

void startStream() { pipeWire.start(); }

bool streamLost() { return pipeWire.lost(); }

long streamUnderruns() { return pipeWire.underruns(); }

// Its cycles are the server's graph's own: a late one is seen by none of the stream's calls.
long streamLateUnderruns() { return 0; }

void closeStream() { pipeWire.close(); }

} // namespace

const ServerStream pipeWireStream = {"pipewire",      openStream,          startStream, streamLost,
                                     streamUnderruns, streamLateUnderruns, closeStream};
