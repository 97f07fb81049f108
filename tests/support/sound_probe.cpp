// SPDX-License-Identifier: MIT
// Preloaded into the real game by the sound-server test case (tests/e2e/test_game.py) and the
// sound-latency benchmark (bench/sound_latency.py): it writes the CLOCK_MONOTONIC time of
// every play_sample call, with its frequency (1000 plays the sample as it is), pan and the
// sample's length and rate, to the
// file named by BRELLICOURT_SOUND_LOG, and counts the underruns of Allegro's ALSA driver,
// which recovers from them without a word: a write that fails with -EPIPE (the device ran dry)
// or -ESTRPIPE. The count goes to the same file as the game ends. ALSA's types are spelt out
// rather than taken from its headers, so the tests need no ALSA development files. Where
// BRELLICOURT_FRAME_LOG names a file, the time of each frame's blit to the screen is kept too,
// and written there as the game ends, for the benchmark's frame gaps through a sound server's
// outage: kept in memory meanwhile, so that the main loop does no more than it did. Where
// BRELLICOURT_PROBE_SLOW_CONNECT is set, a PulseAudio connection waits in pa_context_connect
// until the game has made that many play_sample calls, and 100 ms more: a server slow to
// answer while the game's first sounds play. The time the PulseAudio stream starts (is
// uncorked) is logged too, as "start". Each cycle of PipeWire's graph that calls the game's
// stream is logged as "cycle", with the time the graph's driver started it (the stream's
// pw_time, CLOCK_MONOTONIC) and the time the game's callback took its buffer: whether the
// driver kept its rhythm and the game its time (tests/support/soundanalysis.py, whose_hole).
// The callback runs on PipeWire's real-time thread, which only stores them: a thread of the
// probe's own writes them out every 50 ms.

#include <allegro.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pipewire/stream.h>
#include <pthread.h>
#include <unistd.h>

namespace {

std::atomic<long> underruns{0};
std::atomic<long> writes{0};
std::atomic<long> plays{0};

int logFd() {
    static int fd = -2;
    if (fd == -2) {
        const char* name = std::getenv("BRELLICOURT_SOUND_LOG");
        fd = name ? open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    return fd;
}

void logLine(const char* text, int length) {
    if (logFd() >= 0 && write(logFd(), text, static_cast<size_t>(length)) < 0)
        std::perror("sound log");
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The frames' times, the first of them only: some ten minutes of play at 3000 frames a second.
constexpr long maxFrames = 2000000;
long long frameTimes[maxFrames];
long frames = 0; // the main thread's alone

void writeFrames() {
    const char* name = std::getenv("BRELLICOURT_FRAME_LOG");
    FILE* out = name ? std::fopen(name, "w") : nullptr;
    if (!out)
        return;
    for (long i = 0; i < frames; ++i)
        std::fprintf(out, "%lld\n", frameTimes[i]);
    std::fclose(out);
}

long long monotonicNow() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// PipeWire's cycles as the game's stream met them, some 90 s of them at 187 a second; written
// by the stream's callback alone, read by the writer thread.
struct Cycle {
    long long started;
    long long called;
};
constexpr unsigned cycleSlots = 1U << 14;
Cycle cycles[cycleSlots];
std::atomic<unsigned> cyclesStored{0};
std::atomic<bool> writerStarted{false};

void* writeCycles(void*) {
    unsigned written = 0;
    for (;;) {
        usleep(50000);
        const unsigned stored = cyclesStored.load(std::memory_order_acquire);
        if (stored - written > cycleSlots)
            written = stored - cycleSlots; // overtaken: those are lost
        for (; written != stored; ++written) {
            const Cycle& cycle = cycles[written % cycleSlots];
            char line[64];
            const int n =
                std::snprintf(line, sizeof line, "cycle %lld %lld\n", cycle.started, cycle.called);
            logLine(line, n);
        }
    }
    return nullptr;
}

struct Report {
    ~Report() {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "underruns %ld writes %ld\n",
                                    underruns.load(), writes.load());
        logLine(line, n);
        writeFrames();
    }
} report;

} // namespace

extern "C" {

int play_sample(const SAMPLE* spl, int vol, int pan, int freq, int loop) {
    static auto next = real<int (*)(const SAMPLE*, int, int, int, int)>("play_sample");
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    char line[96];
    const int n = std::snprintf(line, sizeof line, "play %lld %d %d %lu %d\n",
                                static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec, freq,
                                pan, spl ? spl->len : 0UL, spl ? spl->freq : 0);
    logLine(line, n);
    plays.fetch_add(1);
    return next(spl, vol, pan, freq, loop);
}

// int pa_context_connect(pa_context*, const char*, pa_context_flags_t, const pa_spawn_api*), as
// <pulse/context.h> declares it; called on the sound driver's own thread.
int pa_context_connect(void* context, const char* server, int flags, const void* api) {
    static auto next = real<int (*)(void*, const char*, int, const void*)>("pa_context_connect");
    const char* slow = std::getenv("BRELLICOURT_PROBE_SLOW_CONNECT");
    if (slow) {
        // Ten seconds at most: the game's first sounds come within three.
        const long after = std::atol(slow);
        for (int step = 0; step < 1000 && plays.load() < after; ++step)
            usleep(10000);
        usleep(100000);
    }
    return next(context, server, flags, api);
}

// pa_operation* pa_stream_cork(pa_stream*, int, pa_stream_success_cb_t, void*): the stream let
// go (b 0) is the game's PulseAudio stream starting, whose time is logged.
void* pa_stream_cork(void* stream, int b, void* callback, void* data) {
    static auto next = real<void* (*)(void*, int, void*, void*)>("pa_stream_cork");
    if (b == 0) {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        char line[64];
        const int n = std::snprintf(line, sizeof line, "start %lld\n",
                                    static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
        logLine(line, n);
    }
    return next(stream, b, callback, data);
}

void blit(BITMAP* source, BITMAP* dest, int sourceX, int sourceY, int destX, int destY, int width,
          int height) {
    static auto next = real<void (*)(BITMAP*, BITMAP*, int, int, int, int, int, int)>("blit");
    next(source, dest, sourceX, sourceY, destX, destY, width, height);
    if (dest == screen && frames < maxFrames) {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        frameTimes[frames++] = static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    }
}

// The game's PipeWire stream takes its buffer once a cycle, in its process callback.
pw_buffer* pw_stream_dequeue_buffer(pw_stream* stream) {
    static auto next = real<pw_buffer* (*)(pw_stream*)>("pw_stream_dequeue_buffer");
    pw_time time{};
    if (pw_stream_get_time_n(stream, &time, sizeof time) == 0 && time.now > 0) {
        const unsigned at = cyclesStored.load(std::memory_order_relaxed);
        cycles[at % cycleSlots] = {time.now, monotonicNow()};
        cyclesStored.store(at + 1, std::memory_order_release);
        if (!writerStarted.exchange(true)) {
            pthread_t writer;
            if (pthread_create(&writer, nullptr, writeCycles, nullptr) == 0)
                pthread_detach(writer);
        }
    }
    return next(stream);
}

// snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t*, const void*, snd_pcm_uframes_t), as
// <alsa/pcm.h> declares it.
long snd_pcm_writei(void* pcm, const void* buffer, unsigned long size) {
    // libasound comes in with Allegro's ALSA module, opened later and locally: RTLD_NEXT
    // does not see it, the library itself does.
    static auto next = reinterpret_cast<long (*)(void*, const void*, unsigned long)>(
        dlsym(dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD), "snd_pcm_writei"));
    const long written = next(pcm, buffer, size);
    writes.fetch_add(1);
    if (written == -EPIPE || written == -ESTRPIPE)
        underruns.fetch_add(1);
    return written;
}
}
