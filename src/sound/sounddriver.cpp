// SPDX-License-Identifier: MIT
#include "sounddriver.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "serverstream.h"
#include "soundplatform.h"

namespace {

// The stream plays at the platform's soundStreamRate, and the driver asks the server to take
// 256 frames a callback, 5.8 ms at 44.1 kHz. Allegro's mixer mixes a chunk of mixFrames at a
// time; a callback that asks for a number of frames that is not a multiple of it takes the
// rest of a chunk first.
constexpr int streamQuantum = 256;
constexpr int mixFrames = 64;

// The stream in use, once one opened: set by detection, then by the keeper thread alone,
// which init starts and the driver's exit joins.
const ServerStream* active = nullptr;

// How often the keeper looks for a server while no stream runs, and how finely it advances
// Allegro's voices meanwhile; how often it looks at a running stream, seldom enough that it
// takes no time from the threads that feed the stream and draw the game.
constexpr auto retryEvery = std::chrono::milliseconds(300);
constexpr auto keeperStep = std::chrono::milliseconds(10);
constexpr auto watchEvery = std::chrono::milliseconds(100);

std::thread keeper;
std::atomic<bool> ending{false};
std::mutex keeperMutex;
std::condition_variable keeperWake;

// What one mix made and the server has not taken yet. Mixed into by the server's thread
// only, from init on.
int16_t mixed[2 * mixFrames];
int mixedAt = mixFrames; // frames of `mixed` already handed over

void fill(int16_t* out, int frames);

// Opens a stream on the first server that takes one, asking only where one may be, so that
// without a server nothing waits and nothing is said. Whether any socket was there.
bool openFirst(bool& socketThere) {
    socketThere = false;
    for (const ServerStream* const* each = soundTransports; *each; ++each) {
        const ServerStream* stream = *each;
        const ServerPlace place = serverPlace(*stream);
        socketThere = socketThere || place == ServerPlace::Socket;
        if (place != ServerPlace::None &&
            stream->open(soundStreamRate, streamQuantum, fill, ending)) {
            active = stream;
            return true;
        }
    }
    return false;
}

// Called on the server library's thread for every callback: takes only Allegro's mixer lock,
// inside _mix_some_samples, which play_sample on the main thread also takes; never allocates.
void fill(int16_t* out, int frames) {
    while (frames > 0) {
        if (mixedAt == mixFrames) {
            // Signed: the mixer turns its unsigned samples centred on 0x8000 into signed ones
            // itself, without loss.
            _mix_some_samples(reinterpret_cast<uintptr_t>(mixed), 0, TRUE);
            mixedAt = 0;
        }
        const int n = frames < mixFrames - mixedAt ? frames : mixFrames - mixedAt;
        std::memcpy(out, mixed + 2 * mixedAt, static_cast<size_t>(n) * 4);
        out += 2 * n;
        mixedAt += n;
        frames -= n;
    }
}

void closeActive() {
    if (active)
        active->close();
    active = nullptr;
}

// A server's socket with nobody answering (a server that died, or one still starting) is
// taken too: the keeper brings the sound up once a server answers there.
bool routeTaken = false;

int detect(int input) {
    if (input)
        return FALSE;
    bool socketThere = false;
    if (!active && !openFirst(socketThere))
        routeTaken = socketThere;
    return active || routeTaken ? TRUE : FALSE;
}

// The keeper thread, from init to the driver's exit: while a stream runs, it watches for its
// server going, and closes it then; while none runs, it tries the servers every retryEvery
// (each try bounded, and given up as the game ends), and meanwhile mixes what the stream would
// have taken and throws it away, so that Allegro's voices go on as if heard: a sound started
// in the outage ends in it instead of being heard late. Never the main thread's or the
// timer's business, so play_sample never waits on a server.
void keep() {
    using Clock = std::chrono::steady_clock;
    static int16_t unheard[2 * streamQuantum];
    Clock::time_point silentSince = Clock::now();
    long long silentFrames = 0;
    Clock::time_point lastTry = silentSince - retryEvery;
    std::unique_lock<std::mutex> lock(keeperMutex);
    while (!ending.load()) {
        lock.unlock();
        if (active && active->lost()) {
            closeActive();
            silentSince = Clock::now();
            silentFrames = 0;
        }
        if (!active && Clock::now() - lastTry >= retryEvery) {
            bool socketThere = false;
            if (openFirst(socketThere) && !ending.load())
                active->start();
            lastTry = Clock::now();
        }
        if (!active) {
            const auto elapsed = Clock::now() - silentSince;
            const long long due =
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() *
                    soundStreamRate / 1000000 -
                silentFrames;
            for (long long left = due; left > 0; left -= streamQuantum)
                fill(unheard, static_cast<int>(left < streamQuantum ? left : streamQuantum));
            silentFrames += due > 0 ? due : 0;
        }
        lock.lock();
        keeperWake.wait_for(lock, active ? watchEvery : keeperStep, [] { return ending.load(); });
    }
}

extern DIGI_DRIVER serverDriver;

char description[96];

int init(int input, int voices) {
    if (input || !detect(FALSE))
        return -1;
    serverDriver.voices = voices;
    // The mixer makes its lock in _mixer_init, and gives it back to the system driver's own
    // destroy_mutex in _mixer_exit.
    void* (*const systemLock)() = system_driver->create_mutex;
    if (makeMixerLock)
        system_driver->create_mutex = makeMixerLock;
    const int mixerMade =
        _mixer_init(mixFrames * 2, soundStreamRate, TRUE, TRUE, &serverDriver.voices);
    system_driver->create_mutex = systemLock;
    if (mixerMade != 0) {
        closeActive();
        routeTaken = false;
        return -1;
    }
    mixedAt = mixFrames;
    std::snprintf(description, sizeof description, "%s, %d frames a callback at %d Hz",
                  active ? active->name : soundDriverName, streamQuantum, soundStreamRate);
    serverDriver.desc = description;
    if (active)
        active->start();
    ending.store(false);
    keeper = std::thread(keep);
    return 0;
}

// Called by Allegro's shutdown (remove_sound): the keeper ends first (within one of its
// steps, or one wait of a try, 50 ms, or the real-time broker's few calls of a stream just
// opened, 0.6 s at most: realtimekit.cpp), then the stream, then the mixer. Nothing here
// waits on the server.
void exitDriver(int input) {
    if (input || !keeper.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(keeperMutex);
        ending.store(true);
    }
    keeperWake.notify_all();
    keeper.join();
    closeActive();
    routeTaken = false;
    _mixer_exit();
}

int bufferSize() { return mixFrames; }

DIGI_DRIVER serverDriver = {
    AL_ID('B', 'R', 'S', 'S'), empty_string, empty_string, soundDriverName, 0, 0, MIXER_MAX_SFX,
    MIXER_DEF_SFX,
    // setup
    detect, init, exitDriver, nullptr, nullptr,
    // audio streams
    nullptr, nullptr, bufferSize,
    // voices: Allegro's mixer does them all
    _mixer_init_voice, _mixer_release_voice, _mixer_start_voice, _mixer_stop_voice,
    _mixer_loop_voice, _mixer_get_position, _mixer_set_position, _mixer_get_volume,
    _mixer_set_volume, _mixer_ramp_volume, _mixer_stop_volume_ramp, _mixer_get_frequency,
    _mixer_set_frequency, _mixer_sweep_frequency, _mixer_stop_frequency_sweep, _mixer_get_pan,
    _mixer_set_pan, _mixer_sweep_pan, _mixer_stop_pan_sweep, _mixer_set_echo, _mixer_set_tremolo,
    _mixer_set_vibrato,
    // no recording
    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

} // namespace

void registerSoundDriver() { putDriverFirst(serverDriver); }
