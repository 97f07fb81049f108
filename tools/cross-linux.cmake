# SPDX-License-Identifier: MIT
# Cross-building the Linux game and its tests for another Debian architecture
# (BRELLICOURT_ARCH: arm64, armhf), as tools/test.sh --arch does: Debian's cross compiler for
# it, and that architecture's own libraries, installed beside this system's by multiarch. The
# programs built run here under qemu's user-mode emulator.
if(NOT BRELLICOURT_ARCH)
  message(FATAL_ERROR "cross-linux.cmake needs -DBRELLICOURT_ARCH=ARCH (arm64, armhf)")
endif()
execute_process(COMMAND dpkg-architecture -a${BRELLICOURT_ARCH} -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-architecture -a${BRELLICOURT_ARCH} -qDEB_HOST_GNU_TYPE
                OUTPUT_VARIABLE compiler OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-architecture -a${BRELLICOURT_ARCH} -qDEB_HOST_GNU_CPU
                OUTPUT_VARIABLE processor OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${triplet})
set(CMAKE_CXX_COMPILER ${compiler}-g++)
# qemu names the processors as Debian's GNU names do (aarch64, arm).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${processor}-static)

# pkg-config reads that architecture's files alone, so that nothing of this system's own
# libraries is linked; the programs the build runs (Python, the icon maker) are this system's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRELLICOURT_ARCH)
