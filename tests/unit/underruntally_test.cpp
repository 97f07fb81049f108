// SPDX-License-Identifier: MIT
// What the sound report says of the stream's underruns at each of the keeper's looks, from the
// counts the stream keeps: one laid at the wrong door sends the report's reader after the wrong
// program, and a stream opened anew whose counts are taken as the last one's goes unreported.

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

#include "underruntally.h"

namespace {

struct Look {
    bool opened; // a stream opened before this look
    long underruns;
    long late;
    long games; // what the look reports
    long servers;
};

struct TallyCase {
    const char* what;
    std::vector<Look> looks;
};

std::ostream& operator<<(std::ostream& out, const TallyCase& c) { return out << c.what; }

const TallyCase tallyCases[] = {
    {"nothing to report", {{true, 0, 0, 0, 0}, {false, 0, 0, 0, 0}}},
    {"underruns with the server at its pace are the game's",
     {{true, 2, 0, 2, 0}, {false, 3, 0, 1, 0}}},
    {"the late ones are the server's, the rest the game's",
     {{true, 3, 1, 2, 1}, {false, 5, 2, 1, 1}, {false, 6, 4, 0, 1}}},
    {"a late one read before its underrun waits for it", {{true, 0, 1, 0, 0}, {false, 1, 1, 0, 1}}},
    {"a stream opened anew is counted from nothing",
     {{true, 5, 0, 5, 0}, {true, 2, 0, 2, 0}, {false, 3, 0, 1, 0}}},
    {"its late ones too", {{true, 3, 2, 1, 2}, {true, 1, 1, 0, 1}}},
};

class Tally : public ::testing::TestWithParam<TallyCase> {};

TEST_P(Tally, ReportsWhatEachLookFound) {
    UnderrunTally tally;
    int at = 0;
    for (const Look& look : GetParam().looks) {
        if (look.opened)
            tally.opened();
        const UnderrunTally::Found found = tally.look(look.underruns, look.late);
        EXPECT_EQ(found.games, look.games) << "look " << at;
        EXPECT_EQ(found.servers, look.servers) << "look " << at;
        ++at;
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, Tally, ::testing::ValuesIn(tallyCases));

} // namespace
