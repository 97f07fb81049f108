// SPDX-License-Identifier: MIT
#include "underruntally.h"

#include <algorithm>

// Splits the underruns since the last look: first counts of 1 and 2 give {0, 1}, one late carried
// over.
UnderrunTally::Found UnderrunTally::look(long underruns, long late) {
    const long more = underruns - underrunsSeen_;
    const long servers = std::min(late - lateSeen_, more);
    underrunsSeen_ = underruns;
    lateSeen_ += servers;
    return {more - servers, servers};
}
