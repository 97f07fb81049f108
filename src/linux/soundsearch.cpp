// SPDX-License-Identifier: MIT
// The Linux side of soundsearch.h: alsa-lib's error handler, reached where alsa-lib is loaded
// already (by Allegro's ALSA module, which allegro_init loads, or linked in), so that the game
// neither links it nor loads it for this alone.
#include "soundsearch.h"

#include <dlfcn.h>

namespace {

// alsa-lib's snd_lib_error_handler_t and snd_lib_error_set_handler.
using ErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                              const char* format, ...);
using SetErrorHandler = int (*)(ErrorHandler);

void keepBack(const char*, int, const char*, int, const char*, ...) {}

// Null where no alsa-lib is loaded: then nothing of it can speak.
SetErrorHandler errorHandlerSetter() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa)
        return nullptr;
    auto* setter = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    // Only this handle goes: the library stays loaded by whoever loaded it.
    dlclose(alsa);
    return setter;
}

} // namespace

void beginSoundSearch() {
    if (SetErrorHandler set = errorHandlerSetter())
        set(keepBack);
}

void endSoundSearch() {
    // Null puts alsa-lib's own handler back, which prints on standard error.
    if (SetErrorHandler set = errorHandlerSetter())
        set(nullptr);
}
