// Fuzz target for the way the game accepts a sound file: each input is written to a WAV
// file and goes through the check and, if it passes, Allegro's real load_sample, exactly as
// main loads the two sounds. Built with -DWITHOUT_CHECK it hands every input to
// load_sample directly, to show what the check is for.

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
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        std::abort();
    set_color_depth(32);
    char dir[] = "/tmp/brellicourt-fuzz-XXXXXX";
    if (!mkdtemp(dir))
        std::abort();
    path = std::string(dir) + "/input.wav";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
#ifdef WITHOUT_CHECK
    SAMPLE* sound = load_sample(path.c_str());
#else
    SAMPLE* sound = loadSampleFile(path.c_str());
#endif
    if (sound)
        destroy_sample(sound);
    return 0;
}
