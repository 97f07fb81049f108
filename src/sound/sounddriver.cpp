// SPDX-License-Identifier: MIT
#include "sounddriver.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "keeperschedule.h"
#include "serverstream.h"
#include "soundplatform.h"
#include "underruntally.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stream plays at the platform's soundStreamRate, and the driver asks the server to take
// 256 frames a callback, 5.8 ms at 44.1 kHz. Allegro's mixer mixes a chunk of mixFrames at a
// time; a callback that asks for a number of frames that is not a multiple of it takes the
// rest of a chunk first.
constexpr int streamQuantum = 256;
constexpr int mixFrames = 64;

// What one mix made and has not been handed on yet. One thread at a time mixes into it: the
// stream's thread (the server library's) while a stream plays, the keeper while none does. A
// stream hands it over when it closes, since a closed stream never calls fill again.
int16_t mixerChunk[2 * mixFrames];
int chunkTaken = mixFrames; // frames of mixerChunk already handed on

// Called on the stream's thread for every callback, and by the keeper while no stream plays:
// takes only Allegro's mixer lock, inside _mix_some_samples, which play_sample on the main
// thread also takes; never allocates.
void fill(int16_t* out, int frames) {
    while (frames > 0) {
        if (chunkTaken == mixFrames) {
            // Signed: the mixer turns its unsigned samples centred on 0x8000 into signed ones
            // itself, without loss.
            _mix_some_samples(reinterpret_cast<uintptr_t>(mixerChunk), 0, TRUE);
            chunkTaken = 0;
        }
        const int n = frames < mixFrames - chunkTaken ? frames : mixFrames - chunkTaken;
        std::memcpy(out, mixerChunk + 2 * chunkTaken, static_cast<size_t>(n) * 4);
        out += 2 * n;
        chunkTaken += n;
        frames -= n;
    }
}

// Where the player asked for a report of the stream's underruns (BRELLICOURT_SOUND_REPORT,
// the manual page's): one line each time the keeper finds more, with the CLOCK_MONOTONIC time
// it found them, and their count as the driver ends. Opened (openSoundReport) and written by the
// keeper alone.
class UnderrunReport {
public:
    void open() {
        const char* name = std::getenv("BRELLICOURT_SOUND_REPORT");
        file_ = name && *name ? openSoundReport(name) : nullptr;
        total_ = 0;
    }
    // The underruns found since the last look.
    void found(const ServerStream& stream, UnderrunTally::Found more) {
        total_ += more.games + more.servers;
        if (!file_)
            return;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long at = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (more.games > 0)
            std::fprintf(file_, "underrun %lld %ld %s\n", at, more.games, stream.name);
        if (more.servers > 0)
            std::fprintf(file_, "late %lld %ld %s\n", at, more.servers, stream.name);
        std::fflush(file_);
    }
    void close() {
        if (!file_)
            return;
        std::fprintf(file_, "underruns %ld\n", total_);
        std::fclose(file_);
        file_ = nullptr;
    }

private:
    std::FILE* file_ = nullptr;
    long total_ = 0;
};

// The keeper: the driver's one thread that owns the stream's life, from init to the driver's
// exit, so that neither install_sound nor play_sample ever waits on a server. It goes between
// two states:
//   silent:  no stream. Every `wait` it looks for a server where one may answer (a socket
//            that refuses costs nothing), and opens a stream on the first that takes one;
//            meanwhile, every silentStep, it mixes what a stream would have taken and throws
//            it away, so that Allegro's voices go on as if heard: a sound started in the
//            outage ends in it instead of being heard late, and one started while a stream
//            opens is heard from where it has got to. An open may wait a second on a server
//            (longer on Windows' devices): it runs on an opener thread of the keeper's, which
//            the keeper joins before the stream starts; the opener never mixes.
//   playing: a stream. It looks every watchEvery whether the server went (closing it, and
//            silent again) and whether it ran dry.
// When it tries and what its silence owes the mixer is its schedule's (keeperschedule.h).
class Keeper {
public:
    void start() {
        ending_.store(false);
        active_ = nullptr;
        thread_ = std::thread([this] {
            report_.open();
            run();
        });
    }

    // Called by the driver's exit: the keeper ends within one of its steps, or one wait of an
    // open under way (50 ms; a slice of the real-time broker's exchange), then closes the
    // stream.
    void stop() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_.store(true);
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    static constexpr auto silentStep = std::chrono::milliseconds(10);
    static constexpr auto watchEvery = std::chrono::milliseconds(100);

    void run() {
        schedule_.begin(Clock::now());
        while (!ending_.load()) {
            if (active_)
                watch();
            else
                silent();
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, active_ ? watchEvery : silentStep,
                           [this] { return ending_.load(); });
        }
        // An open under way gives up as the game ends; one that opened meanwhile is closed.
        if (opener_.joinable()) {
            opener_.join();
            if (opened_)
                opened_->close();
        }
        close();
        report_.close();
    }

    // A step of the silent state: the voices advanced, and an open begun when it is time, or
    // taken up once the opener is done.
    void silent() {
        advanceUnheard();
        if (!opener_.joinable()) {
            if (!schedule_.tryDue(Clock::now()))
                return;
            tried_ = Clock::now();
            openerDone_.store(false);
            opener_ = std::thread([this] {
                opened_ = open();
                openerDone_.store(true);
            });
            return;
        }
        if (!openerDone_.load())
            return;
        opener_.join();
        schedule_.tried(tried_, Clock::now(), opened_ != nullptr);
        if (opened_) {
            advanceUnheard();
            active_ = opened_;
            tally_.opened();
            active_->start();
        }
    }

    // On the opener thread: the first transport whose server takes a stream, asked only where
    // one may answer; null where none does.
    const ServerStream* open() {
        for (const ServerStream* const* each = soundTransports; *each && !ending_.load(); ++each) {
            const ServerStream* stream = *each;
            if (serverPlace(*stream) != ServerPlace::None && serverListening(*stream) &&
                stream->open(soundStreamRate, streamQuantum, fill, ending_))
                return stream;
        }
        return nullptr;
    }

    void watch() {
        const long underruns = active_->underruns();
        const UnderrunTally::Found more = tally_.look(underruns, active_->late());
        if (more.games + more.servers > 0)
            report_.found(*active_, more);
        if (active_->lost()) {
            close();
            schedule_.lost(Clock::now());
        }
    }

    void close() {
        if (active_)
            active_->close();
        active_ = nullptr;
    }

    // Mixes, into a buffer nobody hears, the frames a stream would have taken since the
    // silence began.
    void advanceUnheard() {
        for (long long left = schedule_.unheardDue(Clock::now()); left > 0; left -= streamQuantum)
            fill(unheard_, static_cast<int>(left < streamQuantum ? left : streamQuantum));
    }

    std::thread thread_;
    KeeperSchedule schedule_{soundStreamRate};
    Clock::time_point tried_;
    std::thread opener_;
    std::atomic<bool> openerDone_{false};
    const ServerStream* opened_ = nullptr; // the opener's, read once it is done
    std::atomic<bool> ending_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    const ServerStream* active_ = nullptr;
    UnderrunTally tally_;
    int16_t unheard_[2 * streamQuantum] = {};
    UnderrunReport report_;
};

Keeper keeper;

// Autodetection's question, on the main thread: whether a server may be there, by what is
// there without a round trip (a socket, the environment's address). A socket with nobody
// answering yet is taken: the keeper brings the sound up once a server answers there.
int detect(int input) {
    if (input)
        return FALSE;
    for (const ServerStream* const* each = soundTransports; *each; ++each)
        if (serverPlace(**each) != ServerPlace::None)
            return TRUE;
    return FALSE;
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
    if (mixerMade != 0)
        return -1;
    chunkTaken = mixFrames;
    std::snprintf(description, sizeof description, "%s, %d frames a callback at %d Hz",
                  soundDriverName, streamQuantum, soundStreamRate);
    serverDriver.desc = description;
    keeper.start();
    return 0;
}

// Called by Allegro's shutdown (remove_sound): the keeper ends and closes the stream, then
// the mixer goes. Nothing here waits on the server.
void exitDriver(int input) {
    if (input)
        return;
    keeper.stop();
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
