# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows with Debian's mingw-w64, the posix-thread variant (the C++
# runtime's std::thread and std::mutex, which GoogleTest uses). Used by tools/windows.sh for
# Allegro and for the game alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Headers and libraries come from the mingw-w64 tree and the cross-built Allegro only, never
# from the Linux system; the build's own tools still run from the host.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${BRELLICOURT_ALLEGRO_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's pkg-config would find the Linux Allegro and X11.
set(ENV{PKG_CONFIG_LIBDIR} "")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRELLICOURT_ALLEGRO_PREFIX)
