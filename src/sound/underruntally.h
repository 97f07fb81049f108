// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_UNDERRUNTALLY_H
#define BRELLICOURT_UNDERRUNTALLY_H

// What the sound driver's keeper (sounddriver.cpp) reports of the stream it watches, from the
// counts the stream keeps since it opened (serverstream.h's underruns and late), read at each
// look: the underruns found since the last look, apart by whose they are.
class UnderrunTally {
public:
    struct Found {
        long games;   // the stream ran dry: the game's
        long servers; // the server asked late (`late` lines)
    };
    // A stream opened: its counts start again from nothing.
    void opened() { underrunsSeen_ = lateSeen_ = 0; }
    // The stream's counts now; the late ones are read after the underruns. A late one is
    // counted before the underrun it is, so that it is never reported ahead of it: what the
    // late count has of the underruns not counted yet waits for the next look.
    Found look(long underruns, long late);

private:
    long underrunsSeen_ = 0;
    long lateSeen_ = 0;
};

#endif
