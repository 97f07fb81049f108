// SPDX-License-Identifier: MIT
#include "support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <stdexcept>

// Replaces what a test cannot count on: a display, a working directory of its own, a readable
// stdout, a sound card, and memory running out on demand. The classes change state of the whole
// process when built and undo it when destroyed; FakeScreen leaves null pointers behind, so one
// must not be nested in another. The __wrap_ functions receive the calls to play_sample and
// create_bitmap through the linker, and the environment at the end sets Allegro up before the
// first test.
FakeScreen::FakeScreen(int w, int h) : driver(), bmp(nullptr) {
    driver.w = w;
    driver.h = h;
    gfx_driver = &driver;
    // A size of 0 stands for having no graphics mode: no bitmap is made.
    if (w > 0 && h > 0) {
        bmp = create_bitmap(w, h);
        screen = bmp;
    }
}

FakeScreen::~FakeScreen() {
    screen = nullptr;
    gfx_driver = nullptr;
    destroy_bitmap(bmp);
}

std::string dataDir() { return BRELLICOURT_DATA_DIR; }

std::string scratchPath(const char* prefix) {
    static std::mt19937 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto path = std::filesystem::temp_directory_path() /
                          (prefix + std::to_string(random() % 1000000000));
        // Nothing is created here, so the name is free only as of this check.
        if (!std::filesystem::exists(path))
            return path.string();
    }
    throw std::runtime_error("no free scratch name");
}

DataDir::DataDir(const std::vector<std::string>& files) {
    dir = scratchPath("brellicourt-test-");
    std::filesystem::create_directory(dir);
    previous = std::filesystem::current_path().string();
    for (const std::string& name : files) {
        std::ifstream in(dataDir() + "/" + name, std::ios::binary);
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << in.rdbuf();
    }
    // Comes after the copying, so that a relative data folder would still be found.
    std::filesystem::current_path(dir);
}

DataDir::~DataDir() {
    // With an error code these calls do not throw on a file system error, which in a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::remove_all(dir, ignored);
}

CapturedStdout::CapturedStdout()
    : savedFd(-1), file(scratchPath("brellicourt-stdout-")), restored(false) {
    // Sends text already buffered to the old stdout, so it does not land in the capture.
    std::fflush(stdout);
    savedFd = redirectStdout(file);
    if (savedFd < 0)
        throw std::runtime_error("cannot capture stdout");
}

std::string CapturedStdout::text() {
    // The first call ends the capture; later ones read the same file again.
    if (!restored) {
        // Whatever the game left unflushed is deliberately not flushed here: a line that only
        // shows up after this flush was not flushed by the game.
        restoreStdout(savedFd);
        restored = true;
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CapturedStdout::~CapturedStdout() {
    if (!restored)
        restoreStdout(savedFd);
    std::remove(file.c_str());
}

bool operator==(const SoundCall& a, const SoundCall& b) {
    return a.sample == b.sample && a.volume == b.volume && a.pan == b.pan &&
           a.frequency == b.frequency && a.loop == b.loop;
}

std::ostream& operator<<(std::ostream& os, const SoundCall& s) {
    return os << "{vol " << s.volume << ", pan " << s.pan << ", freq " << s.frequency << ", loop "
              << s.loop << "}";
}

// Shared by all tests, so one that counts sounds must start from an emptied list.
std::vector<SoundCall>& soundCalls() {
    static std::vector<SoundCall> calls;
    return calls;
}

extern "C" int __wrap_play_sample(const SAMPLE* spl, int vol, int pan, int freq, int loop) {
    soundCalls().push_back({spl, vol, pan, freq, loop});
    return 0;
}

namespace {

// Allegro with no system driver of its own: enough for memory bitmaps and file loading.
class AllegroEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
        // Bitmaps created without a depth of their own take this one.
        set_color_depth(32);
    }
};

// GoogleTest owns the environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

bool failCreateBitmap = false;

extern "C" BITMAP* __real_create_bitmap(int width, int height);

extern "C" BITMAP* __wrap_create_bitmap(int width, int height) {
    return failCreateBitmap ? nullptr : __real_create_bitmap(width, height);
}
