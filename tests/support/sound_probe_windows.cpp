// SPDX-License-Identifier: MIT
// The Windows game's side of the sound-latency benchmark (bench/sound_latency.py), linked into
// a copy of the game (brellicourt_probed.exe) by -Wl,--wrap=play_sample, since no library can
// be preloaded into a Windows program: it writes the time of every play_sample call, with its
// frequency, pan and the sample's length and rate, to the file named by BRELLICOURT_SOUND_LOG,
// in the lines sound_probe.cpp writes on Linux. The time is QueryPerformanceCounter's, in ns;
// under Wine 8 that is the host's CLOCK_MONOTONIC_RAW, which the benchmark turns into the
// recording's CLOCK_MONOTONIC.

#include <allegro.h>
#include <cstdio>
#include <cstdlib>
#include <winalleg.h>

extern "C" int __real_play_sample(const SAMPLE* spl, int vol, int pan, int freq, int loop);

namespace {

std::FILE* logFile() {
    static std::FILE* file = nullptr;
    static bool opened = false;
    if (!opened) {
        opened = true;
        const char* name = std::getenv("BRELLICOURT_SOUND_LOG");
        file = name ? std::fopen(name, "a") : nullptr;
    }
    return file;
}

long long nowNs() {
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart / frequency.QuadPart * 1000000000LL +
           counter.QuadPart % frequency.QuadPart * 1000000000LL / frequency.QuadPart;
}

} // namespace

extern "C" int __wrap_play_sample(const SAMPLE* spl, int vol, int pan, int freq, int loop) {
    const long long when = nowNs();
    if (std::FILE* file = logFile()) {
        std::fprintf(file, "play %lld %d %d %lu %d\n", when, freq, pan, spl ? spl->len : 0UL,
                     spl ? spl->freq : 0);
        std::fflush(file);
    }
    return __real_play_sample(spl, vol, pan, freq, loop);
}
