// SPDX-License-Identifier: MIT
// Hostile data files (made by tests/unit/make-hostile-files.py, listed in its manifest) through
// the game's own loading paths: each one is refused, found unreadable or loaded, as its
// manifest line says, and none crashes or stalls the loader.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "ball.h"
#include "datafiles.h"
#include "paddle.h"
#include "support.h"

namespace {

struct HostileFile {
    std::string name, kind, expect;
};

// The file's name is what a failure and the test's name show.
std::ostream& operator<<(std::ostream& os, const HostileFile& f) { return os << f.name; }

std::vector<HostileFile> manifest() {
    std::vector<HostileFile> files;
    std::ifstream in(std::string(BRELLICOURT_HOSTILE_DIR) + "/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // The outcome on this platform: BRELLICOURT_EXPECT_COLUMN (tests/unit/CMakeLists.txt).
        std::string columns[5];
        for (std::string& column : columns)
            std::getline(fields, column, '\t');
        files.push_back({columns[0], columns[1], columns[BRELLICOURT_EXPECT_COLUMN]});
    }
    return files;
}

// The game finds the hostile file under its own name in its working directory.
void placeAs(const HostileFile& f, const char* gameName) {
    const std::string target = std::string(BRELLICOURT_HOSTILE_DIR) + "/" + f.name;
    ASSERT_TRUE(placeFile(target, gameName)) << f.name;
}

void checkImage(const HostileFile& f) {
    DataDir dir({});
    placeAs(f, "paddle.bmp");
    const bool passes = bitmapFileIsSafe("paddle.bmp");
    CapturedStdout out;
    Paddle paddle;
    const bool generated = out.text() == "Error loading paddle.bmp, creating image...\n";
    const std::string size =
        std::to_string(paddle.getWidth()) + "x" + std::to_string(paddle.getHeight());
    if (f.expect == "refused") {
        EXPECT_FALSE(passes);
        EXPECT_TRUE(generated);
    } else if (f.expect == "unreadable") {
        EXPECT_TRUE(passes);
        EXPECT_TRUE(generated);
    } else if (f.expect != "survives") {
        EXPECT_FALSE(generated);
        EXPECT_EQ("loads " + size, f.expect);
    }
    if (generated) {
        EXPECT_EQ(size, "10x50");
    }
}

void checkSound(const HostileFile& f) {
    DataDir dir({});
    placeAs(f, "beep.wav");
    const bool passes = sampleFileIsSafe("beep.wav");
    SAMPLE* sample = loadSampleFile("beep.wav");
    if (f.expect == "refused") {
        EXPECT_FALSE(passes);
        EXPECT_EQ(sample, nullptr);
    } else if (f.expect == "unreadable") {
        EXPECT_TRUE(passes);
        EXPECT_EQ(sample, nullptr);
    } else if (f.expect == "loads") {
        EXPECT_NE(sample, nullptr);
    }
    if (sample) {
        destroy_sample(sample);
    }
}

TEST(HostileFiles, TheCorpusIsThere) {
    EXPECT_GT(manifest().size(), 10u)
        << "no manifest: the corpus is made by tests/unit/make-hostile-files.py";
}

// One case a file, each under a timeout of its own, so a loader that stalls names its file.
class HostileFileTest : public ::testing::TestWithParam<HostileFile> {};

TEST_P(HostileFileTest, IsRefusedFoundUnreadableOrLoadedAsItsManifestSays) {
    const HostileFile& f = GetParam();
    if (f.expect == "absent")
        GTEST_SKIP() << f.name << " cannot exist here (Windows has no FIFOs)";
    SCOPED_TRACE(f.name + " (" + f.expect + ")");
    if (f.kind == "image")
        checkImage(f);
    else
        checkSound(f);
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileFileTest, ::testing::ValuesIn(manifest()));
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileFileTest);

TEST(HostileFiles, TheBallMeetsThemTheSameWay) {
    const std::string names = " overflow-2p29x8.bmp fifo.bmp directory.bmp rle8-run-past-row.bmp ";
    for (const HostileFile& f : manifest()) {
        if (names.find(" " + f.name + " ") == std::string::npos || f.expect == "absent")
            continue;
        SCOPED_TRACE(f.name);
        DataDir dir({});
        placeAs(f, "ball20.bmp");
        CapturedStdout out;
        Ball ball;
        EXPECT_EQ(out.text(), "Error loading ball, creating ball...\n");
        EXPECT_EQ(ball.getWidth(), 21);
    }
}

// A BMP with a 40-byte header, a palette of `paletteEntries`, then `data`, and zeros up to
// `length` bytes in all: a sparse file, so a claim of gigabytes costs no disk.
void writeBmp(const char* name, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
              int paletteEntries, const std::string& data, long long length) {
    const uint32_t offBits = 54 + 4 * paletteEntries;
    std::string head(54, '\0');
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            head[at + i] = static_cast<char>(v >> (8 * i));
    };
    head[0] = 'B';
    head[1] = 'M';
    put(10, offBits, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, compression, 4);
    std::ofstream(name, std::ios::binary) << head << std::string(4 * paletteEntries, '\0') << data;
    std::filesystem::resize_file(name, static_cast<std::uintmax_t>(length));
}

// The two absolute caps, each at its largest accepted and its smallest refused size. Only the
// check runs: a picture at the overflow cap would take gigabytes to load.
TEST(DataFileCheck, CapsHoldExactlyWhereTheirArithmeticPutsThem) {
    DataDir dir({});
    const struct {
        const char* what;
        int32_t w, h;
        uint16_t bits;
        uint32_t compression;
        long long dataBytes; // RLE data after the end-of-picture code
        bool safe;
    } cases[] = {
        // 536870911 pixels of 4 bytes fit an int; one more does not. The file backs them all.
        {"24-bit, 536870911 x 1", 536870911, 1, 24, 0, 0, true},
        {"24-bit, 536870912 x 1", 536870912, 1, 24, 0, 0, false},
        {"24-bit, 23170 x 23170", 23170, 23170, 24, 0, 0, true},
        {"24-bit, 23171 x 23171", 23171, 23171, 24, 0, 0, false},
        // RLE data that paints nothing: 2^24 pixels whatever its length, beyond that 128 per
        // byte of data.
        {"RLE8, 4096 x 4096 from 2 bytes", 4096, 4096, 8, 1, 0, true},
        {"RLE8, 4097 x 4096 from 2 bytes", 4097, 4096, 8, 1, 0, false},
        {"RLE8, 4097 x 4096 from 131104 bytes", 4097, 4096, 8, 1, 131102, true},
        {"RLE8, 4097 x 4096 from 131103 bytes", 4097, 4096, 8, 1, 131101, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool rle = c.compression != 0;
        const long long rowBytes = (static_cast<long long>(c.w) * 3 + 3) / 4 * 4;
        const long long length = rle ? 54 + 1024 + 2 + c.dataBytes : 54 + rowBytes * c.h;
        writeBmp("paddle.bmp", c.w, c.h, c.bits, c.compression, rle ? 256 : 0,
                 rle ? std::string("\0\1", 2) : std::string(), length);
        EXPECT_EQ(bitmapFileIsSafe("paddle.bmp"), c.safe);
    }
}

// The second line of the "beep.wav" message is allegro_error: each failure puts its own reason
// there instead of leaving whatever failed before.
TEST(DataFileCheck, AFailedSoundLoadSaysWhyInAllegroError) {
    DataDir dir({});
    const bool fifo = makeFifo("fifo.wav");
    std::filesystem::create_directory("directory.wav");
    std::ofstream("short.wav", std::ios::binary)
        << std::string("RIFF\x24\0\0\0WAVEdata\x10\0\0\0\0\0", 22);
    std::ofstream("text.wav") << "not a sound\n";
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.wav", "missing.wav: cannot open it: No such file or directory"},
        {"fifo.wav", "fifo.wav: it is not a regular file"},
        {"directory.wav", "directory.wav: it is not a regular file"},
        {"short.wav", "short.wav: its data chunk claims more bytes than the file holds"},
        {"text.wav", "text.wav: it is not a sound Allegro reads (an 8- or 16-bit PCM WAV file)"},
    };
    for (const auto& c : cases) {
        if (!fifo && std::strcmp(c.name, "fifo.wav") == 0)
            continue; // none on Windows
        SCOPED_TRACE(c.name);
        std::strcpy(allegro_error, "Can not open card/pcm device");
        EXPECT_EQ(loadSampleFile(c.name), nullptr);
        EXPECT_STREQ(allegro_error, c.reason);
    }
}

} // namespace
