// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_SERVERSTREAM_H
#define BRELLICOURT_SERVERSTREAM_H

#include <atomic>
#include <cstdint>

// A stream of 16-bit stereo sound to a desktop sound server or a system's audio engine,
// filled from the server's own callback: the transports of the game's sound driver
// (sounddriver.cpp), each through the server's own client library: on Linux
// pipewirestream.cpp and pulsestream.cpp, on Windows wasapistream.cpp.
//
// `fill` is called on the server library's thread, for exactly the frames the server asks
// for that time, as signed native-endian samples, left and right interleaved. It must not
// block, allocate or print.
using FillFunction = void (*)(int16_t* out, int frames);

struct ServerStream {
    const char* name; // the server's, for the driver's description
    // Connects and opens the stream at `rate` frames a second, asking for `quantum` frames a
    // callback, not yet running. False, having printed nothing and left nothing behind, when no
    // server of this kind answers within its bound (a second for a sound server's), or as soon
    // as `giveUp` is set (the game ends meanwhile). Called by the driver's keeper thread alone,
    // never the main thread, so that a server that does not answer holds nothing up.
    bool (*open)(int rate, int quantum, FillFunction fill, const std::atomic<bool>& giveUp);
    // Lets the server call `fill`. Called once Allegro's mixer is ready.
    void (*start)();
    // Whether the server went away or dropped the stream since it opened: a flag the
    // library's thread sets, read by the driver's keeper thread, which then closes and opens
    // again. A stopped server that may yet go on is not lost.
    bool (*lost)();
    // How many times the stream ran dry since it opened: the server found nothing to play
    // (PulseAudio's underflow), the stream's cycle went by without it (PipeWire), or the
    // engine's buffer ran out (WASAPI). Read by the keeper, which reports them.
    long (*underruns)();
    // How many of those the server brought on itself, asking for nothing for longer than the
    // stream could cover while the game's thread stood ready to answer at once (PulseAudio's
    // requests pass its main thread, which a busy machine keeps waiting); the rest are the
    // game's. Read by the keeper, which reports them apart.
    long (*late)();
    // Ends the stream and the connection: once it returns, `fill` is not called again, even
    // by a thread of the stream's that is stuck in the server's library. Never waits on the
    // server.
    void (*close)();
};

// Linux's.
extern const ServerStream pipeWireStream;
extern const ServerStream pulseAudioStream;
// Windows'.
extern const ServerStream wasapiStream;

#endif
