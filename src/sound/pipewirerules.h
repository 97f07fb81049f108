// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_PIPEWIRERULES_H
#define BRELLICOURT_PIPEWIRERULES_H

#include <chrono>
#include <cstdint>
#include <pipewire/stream.h>

// What the PipeWire stream (pipewirestream.cpp) decides from what PipeWire tells it, apart
// from the library, so that a unit table can put every answer to it.

// The frames a process call fills: as many as the graph asks for this cycle (`requested`),
// never more than the buffer holds (`maxsizeBytes`, at `frameBytes` a frame). The buffer is
// made for the largest cycle the graph may run: filling it all would put that much sound
// ahead of the player at every cycle. A server that does not say (0) gets the whole buffer.
uint32_t framesToFill(uint64_t requested, uint32_t maxsizeBytes, uint32_t frameBytes);

// Whether an open stream that comes to `state` is gone: in error, or disconnected by the
// server (a stream it drops goes to UNCONNECTED with no error). The keeper then opens anew.
bool streamStateIsLoss(pw_stream_state state);

// Whether a core error about the object `id` is the connection's (the server killed, or it
// ended the connection); an error about any other object of the server's (a link, a node
// of somebody else's) leaves the stream playing.
bool coreErrorIsLoss(uint32_t id);

// Whether an open that has waited `waited` for the server to make the stream's node waits on:
// a second, which a busy machine's server takes at most, after which the server counts as
// one that does not answer and the keeper tries again later.
bool openWaitGoesOn(std::chrono::steady_clock::duration waited);

#endif
