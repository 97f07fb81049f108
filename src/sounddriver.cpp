// SPDX-License-Identifier: MIT
#include "sounddriver.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "serverstream.h"

namespace {

// The stream's rate, and the frames the driver asks the server to take a callback: 256, 5.8
// ms. Allegro's mixer mixes a chunk of mixFrames at a time; a callback that asks for a
// number of frames that is not a multiple of it takes the rest of a chunk first.
constexpr int streamRate = 44100;
constexpr int streamQuantum = 256;
constexpr int mixFrames = 64;

const ServerStream* active = nullptr; // the stream in use, once detected

// What one mix made and the server has not taken yet. Mixed into by the server's thread
// only, from init on.
int16_t mixed[2 * mixFrames];
int mixedAt = mixFrames; // frames of `mixed` already handed over

bool socketExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether a server's socket is where its clients look: only then is its library asked, so
// that without a server the driver declines at once and without a word.
bool serverSocketThere(const ServerStream& stream) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string inRuntime = runtime ? std::string(runtime) + "/" : std::string();
    if (&stream == &pipeWireStream) {
        const char* remote = std::getenv("PIPEWIRE_REMOTE");
        if (remote && remote[0] == '/')
            return socketExists(remote);
        return runtime && socketExists(inRuntime + (remote ? remote : "pipewire-0"));
    }
    const char* server = std::getenv("PULSE_SERVER");
    if (server && server[0])
        return true; // the library knows how to reach it; it may be on another machine
    return runtime && socketExists(inRuntime + "pulse/native");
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

int detect(int input) {
    if (input)
        return FALSE;
    for (const ServerStream* stream : {&pipeWireStream, &pulseAudioStream}) {
        if (active)
            break;
        if (serverSocketThere(*stream) && stream->open(streamRate, streamQuantum, fill))
            active = stream;
    }
    return active ? TRUE : FALSE;
}

extern DIGI_DRIVER serverDriver;

char description[96];

int init(int input, int voices) {
    if (input || !detect(FALSE))
        return -1;
    serverDriver.voices = voices;
    if (_mixer_init(mixFrames * 2, streamRate, TRUE, TRUE, &serverDriver.voices) != 0) {
        active->close();
        active = nullptr;
        return -1;
    }
    mixedAt = mixFrames;
    std::snprintf(description, sizeof description, "%s, %d frames a callback at %d Hz",
                  active->name, streamQuantum, streamRate);
    serverDriver.desc = description;
    active->start();
    return 0;
}

// Called by Allegro's shutdown (remove_sound): the stream stops before the mixer goes.
void exitDriver(int input) {
    if (input || !active)
        return;
    active->close();
    active = nullptr;
    _mixer_exit();
}

int bufferSize() { return mixFrames; }

DIGI_DRIVER serverDriver = {
    AL_ID('B', 'R', 'S', 'S'), empty_string, empty_string, "Desktop sound server", 0, 0,
    MIXER_MAX_SFX, MIXER_DEF_SFX,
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

void registerSoundDriver() {
    // First in the list, and tried by autodetection.
    _unix_register_digi_driver(serverDriver.id, &serverDriver, TRUE, TRUE);
}
