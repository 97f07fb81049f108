// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_REALTIME_H
#define BRELLICOURT_REALTIME_H

#include <atomic>
#include <sys/types.h>

// Gives `thread`, one of this process's, real-time priority (SCHED_FIFO, not inherited by
// children) the way desktop audio clients get it: by itself where the user may (within
// RLIMIT_RTPRIO, or with the privilege to set any), else from the desktop's RealtimeKit
// (realtimekit.h). Elsewhere it stays as it was, without a word. Called by the PulseAudio
// stream (pulsestream.cpp) for its mainloop's thread and by the PipeWire stream
// (pipewirestream.cpp) for its data thread, once the stream is open, from the thread that
// opened it: that thread refills the server's few milliseconds of sound beside the game's
// never-sleeping main loop. Asking the broker is given up on as soon as `giveUp` is set (the
// game ends meanwhile).
void makeThreadRealtime(pid_t thread, const std::atomic<bool>& giveUp);

// The calling thread's id, as makeThreadRealtime takes it: each stream tells its server
// library's thread by it from the thread that opens the stream.
pid_t currentThread();

// The priority makeThreadRealtime sets by itself under the user's RLIMIT_RTPRIO `limit`: the
// game's own, or the limit where that is lower; with no limit at all (0), the game's own,
// which only a privileged process may take.
int ownRealtimePriority(unsigned long limit);

#endif
