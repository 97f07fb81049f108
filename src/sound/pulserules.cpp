// SPDX-License-Identifier: MIT
#include "pulserules.h"

namespace {

constexpr long long second = 1000000000LL;

} // namespace

PulseMargin::PulseMargin(int callbackFrames, int rate, long long now, uint32_t kept)
    : callbackFrames_(callbackFrames), rate_(rate), kept_(kept), steadySince_(now) {}

bool PulseMargin::asked(long long now) {
    askedAt_[askedCount_++ % askedKept] = now;
    if (kept_ <= firstCallbacks || now - steadySince_ < steadyBeforeLess)
        return false;
    kept_ = kept_ / 2 > firstCallbacks ? kept_ / 2 : firstCallbacks;
    steadySince_ = now;
    return true;
}

bool PulseMargin::ranDry(long long now, bool answersAtOnce) {
    if (answersAtOnce && serverAskedLate(now)) {
        lateAt_ = now;
        ++late_;
    }
    ++underruns_;
    steadySince_ = now;
    if (kept_ >= mostCallbacks)
        return false;
    kept_ = 2 * kept_ < mostCallbacks ? 2 * kept_ : mostCallbacks;
    return true;
}

// Whether the server went without asking for sound, before the underflow it reports `now`,
// for half of what the stream kept or longer: its requests pass its main thread, which a busy
// machine can keep waiting for tens of milliseconds, and the sink takes its sound ahead in
// blocks, so that the stream holds less than it keeps. A server that asks at its pace
// (a callback's worth, every 5.8 ms) and still finds the stream empty found it too thin. One
// within what the stream now keeps of the last late one is the same dry spell: the server
// fills the grown stream only as it plays.
bool PulseMargin::serverAskedLate(long long now) const {
    const long long keptFor = second * kept_ * callbackFrames_ / rate_;
    if (lateAt_ && now - lateAt_ < keptFor)
        return true;
    long long last = now;
    for (unsigned back = 1; back <= askedKept && back <= askedCount_; ++back) {
        const long long asked = askedAt_[(askedCount_ - back) % askedKept];
        if (last - asked >= keptFor / 2)
            return true;
        if (now - asked > second)
            break;
        last = asked;
    }
    return false;
}

bool openStillWaits(long long waited) { return waited < second; }
