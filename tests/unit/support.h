// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_TESTS_SUPPORT_H
#define BRELLICOURT_TESTS_SUPPORT_H

#include <allegro.h>
#include <ostream>
#include <string>
#include <vector>

// Allegro without a display: memory bitmaps, drawing and file loading are real; the screen's
// size comes from a stand-in graphics driver that only carries a width and a height, and
// `screen` is a memory bitmap of that size. Restores both on destruction so that Allegro's
// own shutdown never sees the stand-in.
class FakeScreen {
public:
    FakeScreen(int w, int h);
    ~FakeScreen();
    FakeScreen(const FakeScreen&) = delete;
    FakeScreen& operator=(const FakeScreen&) = delete;
    BITMAP* bitmap() const { return bmp; }

private:
    GFX_DRIVER driver;
    BITMAP* bmp;
};

// Runs a test inside a fresh temporary directory holding the named files from data/, so the
// constructors' relative file names find exactly these. Returns to the old directory after.
class DataDir {
public:
    explicit DataDir(const std::vector<std::string>& files);
    ~DataDir();
    DataDir(const DataDir&) = delete;
    DataDir& operator=(const DataDir&) = delete;
    const std::string& path() const { return dir; }

private:
    std::string dir;
    std::string previous;
};

// Everything written to stdout between construction and text().
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    std::string text();

private:
    int savedFd;
    std::string file;
    bool restored;
};

// One play_sample call as the game made it; the test build routes play_sample here.
struct SoundCall {
    const SAMPLE* sample;
    int volume;
    int pan;
    int frequency;
    int loop;
};
bool operator==(const SoundCall& a, const SoundCall& b);
std::ostream& operator<<(std::ostream& os, const SoundCall& s);
std::vector<SoundCall>& soundCalls();

// The committed data folder, for tests that read the real files.
std::string dataDir();

// A path in the system's temporary folder, with `prefix` and a random part, that does not
// exist yet.
std::string scratchPath(const char* prefix);

// The platform's side of the test support: files_posix.cpp and files_windows.cpp.
//
// Puts the file or folder `target` into the working directory as `name`, without copying what
// may be gigabytes of sparse file: a symbolic link on Linux; on Windows a hard link to a file,
// and a new empty folder for a folder. False where that is not possible.
bool placeFile(const std::string& target, const char* name);
// A FIFO named `name` in the working directory; false where the platform has none (Windows).
bool makeFifo(const char* name);
// Sends what is written to stdout's file descriptor to `file` from now on, and gives a copy
// of the old one for restoreStdout, or -1.
int redirectStdout(const std::string& file);
void restoreStdout(int saved);

// While set, create_bitmap in the game's code fails as if memory had run out.
extern bool failCreateBitmap;

#endif
