// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_REALTIME_H
#define BRELLICOURT_REALTIME_H

// Gives the calling thread real-time priority (SCHED_FIFO, not inherited by children) where
// the user may have it: within RLIMIT_RTPRIO, or with the privilege to set any. Elsewhere it
// stays as it was, without a word. Called once by the PulseAudio stream (pulsestream.cpp) on
// its mainloop's thread, which refills the server's few milliseconds of sound beside the
// game's never-sleeping main loop: PipeWire's data thread gets the same from PipeWire's own
// module (pipewirestream.cpp).
void makeThisThreadRealtime();

#endif
