// SPDX-License-Identifier: MIT
// Fuzz target for the way the game accepts a data file: each input is written to a file and
// goes through the check and, if it passes, Allegro's real loader, exactly as the game loads
// its files. Built with -DFUZZ_SOUND for the sound path (load_sample, as main loads the two
// sounds), otherwise for the image path (load_bitmap, as the paddle and the ball load theirs).
// Built with -DWITHOUT_CHECK it hands every input to the loader directly, to show what the
// check is for.

#include <allegro.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "datafiles.h"

namespace {

std::string path;

#ifdef FUZZ_SOUND
const char* const extension = ".wav";

void load(const char* name) {
#ifdef WITHOUT_CHECK
    SAMPLE* sound = load_sample(name);
#else
    SAMPLE* sound = loadSampleFile(name);
#endif
    if (sound)
        destroy_sample(sound);
}
#else
const char* const extension = ".bmp";

void load(const char* name) {
#ifdef WITHOUT_CHECK
    destroy_bitmap(load_bitmap(name, nullptr));
#else
    destroy_bitmap(loadBitmapFile(name));
#endif
}
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        std::abort();
    set_color_depth(32);
    char dir[] = "/tmp/brellicourt-fuzz-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    path = std::string(dir) + "/input" + extension;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    load(path.c_str());
    return 0;
}
