// SPDX-License-Identifier: MIT
// The game's sound to PipeWire, by its own client library: a playback stream whose process
// callback runs on PipeWire's real-time data thread and fills the buffer PipeWire hands it,
// for as many frames as that cycle asks for. A callback that finds no buffer to fill (the
// graph has not given back the last one) is counted as the stream running dry. (A cycle the
// graph's own clock skips, a late timer of the server's, is the server's doing: every stream
// of it loses the same sound, the suite's recording too.) A server that goes (a
// core error: -EPIPE when it is killed) or drops the stream is reported through lost(), for the
// driver to open anew.

#include "serverstream.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <string>

namespace {

pw_thread_loop* loop = nullptr;
pw_context* context = nullptr;
pw_core* core = nullptr;
pw_stream* stream = nullptr;
spa_hook streamListener;
spa_hook coreListener;
FillFunction fillStream = nullptr;
pw_stream_state lastState = PW_STREAM_STATE_UNCONNECTED;
// Set on the loop's thread once the stream has been open and the server or the stream goes.
std::atomic<bool> gone{false};
bool opened = false; // under the loop's lock
std::atomic<long> dry{0};

constexpr uint32_t frameBytes = 4;

void onProcess(void*) {
    pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (!b) {
        dry.fetch_add(1);
        return;
    }
    spa_data& data = b->buffer->datas[0];
    if (data.data) {
        uint32_t frames = data.maxsize / frameBytes;
        if (b->requested && b->requested < frames)
            frames = static_cast<uint32_t>(b->requested);
        fillStream(static_cast<int16_t*>(data.data), static_cast<int>(frames));
        data.chunk->offset = 0;
        data.chunk->stride = frameBytes;
        data.chunk->size = frames * frameBytes;
    } else {
        data.chunk->size = 0;
    }
    pw_stream_queue_buffer(stream, b);
}

void onStateChanged(void*, pw_stream_state, pw_stream_state state, const char*) {
    lastState = state;
    if (opened && (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED))
        gone.store(true);
    pw_thread_loop_signal(loop, false);
}

// An error on the core itself is the connection's: the server was killed or ended it.
void onCoreError(void*, uint32_t id, int, int, const char*) {
    if (id == PW_ID_CORE) {
        lastState = PW_STREAM_STATE_ERROR;
        if (opened)
            gone.store(true);
        pw_thread_loop_signal(loop, false);
    }
}

pw_core_events coreEventsMade() {
    pw_core_events events = {};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}

const pw_core_events coreEvents = coreEventsMade();

pw_stream_events streamEvents() {
    pw_stream_events events = {};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.process = onProcess;
    return events;
}

const pw_stream_events events = streamEvents();

void closeStream() {
    if (loop) {
        pw_thread_loop_lock(loop);
        opened = false;
        // Removes the stream from the data thread before returning: no process call after.
        if (stream)
            pw_stream_destroy(stream);
        if (core)
            pw_core_disconnect(core);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        if (context)
            pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
    }
    stream = nullptr;
    core = nullptr;
    context = nullptr;
    loop = nullptr;
}

bool openStream(int rate, int quantum, FillFunction fill, const std::atomic<bool>& giveUp) {
    fillStream = fill;
    lastState = PW_STREAM_STATE_UNCONNECTED;
    opened = false;
    gone.store(false);
    dry.store(0);
    pw_init(nullptr, nullptr);
    loop = pw_thread_loop_new("brellicourt-sound", nullptr);
    if (!loop)
        return false;
    // With PipeWire's real-time module, as its own audio clients have it, so that the thread
    // of the process callback gets real-time priority where the desktop grants it and a busy
    // machine does not make it late. Debian 12's PipeWire 0.3 loads it from client-rt.conf;
    // from 1.2 on (Debian 13 has 1.4) client.conf loads it and client-rt.conf is gone.
    int major = 0, minor = 0;
    std::sscanf(pw_get_library_version(), "%d.%d", &major, &minor);
    pw_properties* config = major > 1 || (major == 1 && minor >= 2)
                                ? nullptr
                                : pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    context = pw_context_new(pw_thread_loop_get_loop(loop), config, 0);
    if (!context || pw_thread_loop_start(loop) != 0) {
        closeStream();
        return false;
    }
    pw_thread_loop_lock(loop);
    core = pw_context_connect(context, nullptr, 0);
    bool ready = false;
    if (core) {
        pw_core_add_listener(core, &coreListener, &coreEvents, nullptr);
        const std::string latency = std::to_string(quantum) + "/" + std::to_string(rate);
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
            "Game", PW_KEY_APP_NAME, "Brellicourt", PW_KEY_NODE_NAME, "brellicourt",
            PW_KEY_NODE_LATENCY, latency.c_str(), nullptr);
        stream = pw_stream_new(core, "Brellicourt", props);
    }
    if (stream) {
        pw_stream_add_listener(stream, &streamListener, &events, nullptr);
        uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info = {};
        info.format = SPA_AUDIO_FORMAT_S16;
        info.rate = static_cast<uint32_t>(rate);
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {
            spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags =
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_INACTIVE |
                                         PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0) {
            // Connected once the server has made the stream's node: paused, until started.
            // A server that does not get that far within a second is given up on, and so is
            // any once the game ends: the wait looks at giveUp every 50 ms.
            for (int slice = 0;
                 slice < 20 && !giveUp.load() && lastState != PW_STREAM_STATE_PAUSED &&
                 lastState != PW_STREAM_STATE_ERROR;
                 ++slice) {
                timespec until;
                pw_thread_loop_get_time(loop, &until, 50 * SPA_NSEC_PER_MSEC);
                pw_thread_loop_timed_wait_full(loop, &until);
            }
            ready = lastState == PW_STREAM_STATE_PAUSED && !giveUp.load();
            opened = ready;
        }
    }
    pw_thread_loop_unlock(loop);
    if (!ready)
        closeStream();
    return ready;
}

void startStream() {
    pw_thread_loop_lock(loop);
    pw_stream_set_active(stream, true);
    pw_thread_loop_unlock(loop);
}

bool streamLost() { return gone.load(); }

long streamUnderruns() { return dry.load(); }

} // namespace

// Its cycles are the server's graph's own: a late one is seen by none of the stream's calls.
long streamLateUnderruns() { return 0; }

const ServerStream pipeWireStream = {"pipewire",      openStream,          startStream, streamLost,
                                     streamUnderruns, streamLateUnderruns, closeStream};
