// SPDX-License-Identifier: MIT
#include "pipewirerules.h"

#include <pipewire/core.h>

uint32_t framesToFill(uint64_t requested, uint32_t maxsizeBytes, uint32_t frameBytes) {
    const uint32_t room = maxsizeBytes / frameBytes;
    // Compared in 64 bits, before the cast: with room for 1024 frames, 256 gives 256, and 0 or
    // 2000 gives 1024.
    return requested > 0 && requested < room ? static_cast<uint32_t>(requested) : room;
}

bool streamStateIsLoss(pw_stream_state state) {
    return state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED;
}

bool coreErrorIsLoss(uint32_t id) { return id == PW_ID_CORE; }

bool openWaitGoesOn(std::chrono::steady_clock::duration waited) {
    // At exactly one second the wait is over.
    return waited < std::chrono::seconds(1);
}
