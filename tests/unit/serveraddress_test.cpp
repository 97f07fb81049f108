// SPDX-License-Identifier: MIT
// Where the game looks for the desktop's sound servers, read from the settings their own
// client libraries read: every form PULSE_SERVER and PIPEWIRE_REMOTE take. A form misread is
// a server the game never asks, and its sounds go to ALSA or nowhere.

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

#include "serveraddress.h"

namespace {

// Settings are fed to pulseAudioAddresses and pipeWireAddresses, and the lists they return are
// compared whole, so a missing, extra or reordered entry fails the case. An expected address is a
// flag and a text: true with a socket's path, false with a host to reach over the network. The
// last table starts from such lists and checks what placeAmong and mayAnswerAmong make of them,
// with onlySocketThere in place of the file system. The settings are passed as arguments, so no
// case depends on the environment of the machine running it.
const std::string thisMachine = "0123456789abcdef0123456789abcdef";

// A null pointer stands for a variable that is not set, which the table keeps apart from an empty
// one.
struct PulseCase {
    const char* what;
    const char* pulseServer;
    const char* runtime;
    std::vector<ServerAddress> expected;
};

// In the list case spaces and a tab part the entries: "tcp:b" loses its prefix and gives {false,
// "b"}, while "/c" is a socket because it begins with a slash. An unclosed brace costs only its
// own entry, "{0123" up to the space, so the unix:/a after it still counts.
const PulseCase pulseCases[] = {
    {"unset: the runtime folder's socket",
     nullptr,
     "/run/user/1000",
     {{true, "/run/user/1000/pulse/native"}}},
    {"empty: as unset", "", "/run/user/1000", {{true, "/run/user/1000/pulse/native"}}},
    {"unset, without a runtime folder: nowhere", nullptr, nullptr, {}},
    {"a unix: address", "unix:/tmp/pulse/native", "/run/user/1000", {{true, "/tmp/pulse/native"}}},
    {"a bare path", "/tmp/pulse/native", nullptr, {{true, "/tmp/pulse/native"}}},
    {"a TCP address", "tcp:sound.local:4713", nullptr, {{false, "sound.local:4713"}}},
    {"IPv4 and IPv6 TCP",
     "tcp4:10.0.0.2 tcp6:[::1]:4713",
     nullptr,
     {{false, "10.0.0.2"}, {false, "[::1]:4713"}}},
    {"a bare host", "sound.local", nullptr, {{false, "sound.local"}}},
    {"a list, tried in order",
     "unix:/a  tcp:b\t/c",
     nullptr,
     {{true, "/a"}, {false, "b"}, {true, "/c"}}},
    {"this machine's entry is taken",
     "{0123456789abcdef0123456789abcdef}unix:/a",
     nullptr,
     {{true, "/a"}}},
    {"another machine's entry is passed over", "{ffff}unix:/a tcp:b", nullptr, {{false, "b"}}},
    {"an entry whose machine id has no end is passed over, not the next",
     "{0123 unix:/a",
     nullptr,
     {{true, "/a"}}},
};

class PulseAudioAddress : public ::testing::TestWithParam<PulseCase> {};

TEST_P(PulseAudioAddress, IsWhereLibpulseConnects) {
    const PulseCase& c = GetParam();
    EXPECT_EQ(pulseAudioAddresses(c.pulseServer, c.runtime, thisMachine), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(EveryForm, PulseAudioAddress, ::testing::ValuesIn(pulseCases));

// Compared as plain text, empty braces would match a machine whose id is unknown; the entry has to
// be passed over instead.
TEST(PulseAudioAddress, WithoutAMachineIdNoBoundEntryIsTaken) {
    EXPECT_EQ(pulseAudioAddresses("{}unix:/a", nullptr, ""), std::vector<ServerAddress>{});
}

// The folders stand in their order of preference, and only the first one set is used: with both
// runtime folders given, the result is /run/pipewire/pipewire-0 alone.
struct PipeWireCase {
    const char* what;
    const char* remote;
    const char* pipewireRuntime;
    const char* xdgRuntime;
    const char* userProfile;
    std::vector<ServerAddress> expected;
};

// A remote that begins with a slash needs no folder; another name is joined to the folder, and a
// null or empty one becomes pipewire-0.
const PipeWireCase pipeWireCases[] = {
    {"unset: pipewire-0 in the runtime folder",
     nullptr,
     nullptr,
     "/run/user/1000",
     nullptr,
     {{true, "/run/user/1000/pipewire-0"}}},
    {"a name in the runtime folder",
     "pipewire-1",
     nullptr,
     "/run/user/1000",
     nullptr,
     {{true, "/run/user/1000/pipewire-1"}}},
    {"an absolute path, wherever the runtime folder is",
     "/srv/pipewire-0",
     nullptr,
     nullptr,
     nullptr,
     {{true, "/srv/pipewire-0"}}},
    {"PipeWire's own runtime folder first",
     nullptr,
     "/run/pipewire",
     "/run/user/1000",
     nullptr,
     {{true, "/run/pipewire/pipewire-0"}}},
    {"the profile folder last",
     "",
     nullptr,
     nullptr,
     "/home/player",
     {{true, "/home/player/pipewire-0"}}},
    {"no folder at all: nowhere", nullptr, nullptr, nullptr, nullptr, {}},
};

class PipeWireAddress : public ::testing::TestWithParam<PipeWireCase> {};

TEST_P(PipeWireAddress, IsWherePipeWiresLibraryConnects) {
    const PipeWireCase& c = GetParam();
    // The four settings have the same type, so two of them swapped here would still compile.
    EXPECT_EQ(pipeWireAddresses(c.remote, c.pipewireRuntime, c.xdgRuntime, c.userProfile),
              c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(EveryForm, PipeWireAddress, ::testing::ValuesIn(pipeWireCases));

// Where the driver finds a server at start-up, and whether it tries one: a place missed is a
// driver that declines, so that Allegro's ALSA driver plays instead (through PulseAudio's own
// plugin, where there is one, with its 50 ms, and nothing notices).
bool onlySocketThere(const std::string& path) { return path == "/there"; }

struct PlaceCase {
    const char* what;
    std::vector<ServerAddress> addresses;
    ServerPlace place;
    bool mayAnswer;
};

// Lets GoogleTest print a failing case by its description instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PlaceCase& c) { return out << c.what; }

// A socket that is there wins even when listed after a network address: "b" then "/there" gives
// Socket. A missing one is skipped, so "/gone" then "b" gives Elsewhere.
const PlaceCase placeCases[] = {
    {"nothing named: nowhere", {}, ServerPlace::None, false},
    {"a socket that is there", {{true, "/there"}}, ServerPlace::Socket, true},
    {"a socket that is not: nowhere", {{true, "/gone"}}, ServerPlace::None, false},
    {"another machine's address alone",
     {{false, "sound.local:4713"}},
     ServerPlace::Elsewhere,
     true},
    {"a missing socket, then an address",
     {{true, "/gone"}, {false, "b"}},
     ServerPlace::Elsewhere,
     true},
    {"an address, then a socket that is there",
     {{false, "b"}, {true, "/there"}},
     ServerPlace::Socket,
     true},
};

class ServerPlaceAmong : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(ServerPlaceAmong, IsFoundWithoutARoundTrip) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(placeAmong(c.addresses, onlySocketThere), c.place);
    EXPECT_EQ(mayAnswerAmong(c.addresses, onlySocketThere), c.mayAnswer);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ServerPlaceAmong, ::testing::ValuesIn(placeCases));

} // namespace
