// SPDX-License-Identifier: MIT
#include "support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

FakeScreen::FakeScreen(int w, int h) : driver(), bmp(nullptr) {
    driver.w = w;
    driver.h = h;
    gfx_driver = &driver;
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

DataDir::DataDir(const std::vector<std::string>& files) {
    char tmpl[] = "/tmp/brellicourt-test-XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    dir = tmpl;
    char cwd[4096];
    previous = getcwd(cwd, sizeof cwd) ? cwd : "/";
    for (const std::string& name : files) {
        std::ifstream in(dataDir() + "/" + name, std::ios::binary);
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << in.rdbuf();
    }
    if (chdir(dir.c_str()) != 0)
        throw std::runtime_error("chdir failed");
}

DataDir::~DataDir() {
    if (chdir(previous.c_str()) != 0)
        std::perror("chdir");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

CapturedStdout::CapturedStdout() : savedFd(-1), restored(false) {
    char tmpl[] = "/tmp/brellicourt-stdout-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    file = tmpl;
    std::fflush(stdout);
    savedFd = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
}

std::string CapturedStdout::text() {
    if (!restored) {
        // Whatever the game left unflushed is deliberately not flushed here: a line that only
        // shows up after this flush was not flushed by the game.
        dup2(savedFd, STDOUT_FILENO);
        close(savedFd);
        restored = true;
    }
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CapturedStdout::~CapturedStdout() {
    if (!restored) {
        dup2(savedFd, STDOUT_FILENO);
        close(savedFd);
    }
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
        set_color_depth(32);
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

} // namespace

bool failCreateBitmap = false;

extern "C" BITMAP* __real_create_bitmap(int width, int height);

extern "C" BITMAP* __wrap_create_bitmap(int width, int height) {
    return failCreateBitmap ? nullptr : __real_create_bitmap(width, height);
}
