// Hostile data files (made by tools/make-hostile-files.py, listed in its manifest) through
// the game's own loading paths: each one is refused, found unreadable or loaded, as its
// manifest line says, and none crashes or stalls the loader.

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

#include "ball.h"
#include "datafiles.h"
#include "paddle.h"
#include "support.h"

namespace {

struct HostileFile {
    std::string name, kind, expect;
};

std::vector<HostileFile> manifest() {
    std::vector<HostileFile> files;
    std::ifstream in(std::string(BRELLICOURT_HOSTILE_DIR) + "/manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        HostileFile f;
        std::getline(fields, f.name, '\t');
        std::getline(fields, f.kind, '\t');
        std::getline(fields, f.expect, '\t');
        files.push_back(f);
    }
    return files;
}

// The game finds the hostile file under its own name in its working directory.
void placeAs(const HostileFile& f, const char* gameName) {
    const std::string target = std::string(BRELLICOURT_HOSTILE_DIR) + "/" + f.name;
    ASSERT_EQ(symlink(target.c_str(), gameName), 0) << f.name;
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

TEST(HostileFiles, EachIsRefusedFoundUnreadableOrLoadedAsItsManifestSays) {
    const std::vector<HostileFile> files = manifest();
    ASSERT_FALSE(files.empty()) << "no manifest: the corpus is made by tools/make-hostile-files.py";
    for (const HostileFile& f : files) {
        SCOPED_TRACE(f.name + " (" + f.expect + ")");
        if (f.kind == "image")
            checkImage(f);
        else
            checkSound(f);
    }
}

TEST(HostileFiles, TheBallMeetsThemTheSameWay) {
    for (const char* name : {"overflow-2p29x8.bmp", "fifo.bmp", "rle8-run-past-row.bmp"}) {
        SCOPED_TRACE(name);
        DataDir dir({});
        placeAs({name, "image", "refused"}, "ball20.bmp");
        CapturedStdout out;
        Ball ball;
        EXPECT_EQ(out.text(), "Error loading ball, creating ball...\n");
        EXPECT_EQ(ball.getWidth(), 21);
    }
}

} // namespace
