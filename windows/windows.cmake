# SPDX-License-Identifier: MIT
# The Windows build, included by CMakeLists.txt when cross-building (tools/windows.sh).

# Allegro 4.4.3, built static from Debian's own source with the project's patches
# (windows/allegro/) into BRELLICOURT_ALLEGRO_PREFIX. Allegro writes no pkg-config file on
# Windows, so the libraries its static build needs are named here.
find_path(ALLEGRO_INCLUDE_DIR allegro.h REQUIRED)
find_library(ALLEGRO_LIBRARY alleg REQUIRED)
file(STRINGS ${ALLEGRO_INCLUDE_DIR}/allegro/base.h allegro_version_lines
     REGEX "^#define ALLEGRO_(VERSION|SUB_VERSION|WIP_VERSION) ")
string(REGEX REPLACE "[^0-9]+" ";" allegro_version_numbers "${allegro_version_lines}")
list(FILTER allegro_version_numbers EXCLUDE REGEX "^$")
list(JOIN allegro_version_numbers "." allegro_version)
# src/datafiles.cpp mirrors Allegro 4.4.3's loaders, as on Linux.
if(NOT allegro_version VERSION_EQUAL 4.4.3)
  message(FATAL_ERROR "Brellicourt is built on Allegro 4.4.3; found Allegro ${allegro_version} "
                      "in ${ALLEGRO_INCLUDE_DIR}")
endif()
add_library(allegro_static INTERFACE)
target_include_directories(allegro_static INTERFACE ${ALLEGRO_INCLUDE_DIR})
target_compile_definitions(allegro_static INTERFACE ALLEGRO_STATICLINK)
target_link_libraries(allegro_static INTERFACE ${ALLEGRO_LIBRARY} dinput ddraw dxguid dsound
                                               winmm ole32 gdi32 comdlg32 user32 kernel32)

# The game's sound driver streams to Windows' audio engine (WASAPI), its thread scheduled by
# MMCSS (avrt); ksuser has the sample formats' GUIDs.
file(GLOB platform_sources CONFIGURE_DEPENDS src/windows/*.cpp)
add_library(brellicourt_core STATIC ${game_sources} ${platform_sources}
                                    src/sound/wasapistream.cpp)
target_include_directories(brellicourt_core PUBLIC src src/platform PRIVATE src/sound)
target_link_libraries(brellicourt_core PUBLIC allegro_static avrt ksuser ole32)
# One executable that needs no DLL beside it: the C and C++ runtimes and winpthreads inside.
# The linker stamps no time into its header, so that a release built again, elsewhere or
# later, is the same file byte for byte (tools/release.sh).
add_link_options(-static -Wl,--no-insert-timestamp)

enable_language(RC)
set(BRELLICOURT_ICON ${PROJECT_SOURCE_DIR}/dist/icons/org.brellicourt.Brellicourt.ico)
set(BRELLICOURT_MANIFEST ${PROJECT_SOURCE_DIR}/windows/brellicourt.manifest)
configure_file(windows/brellicourt.rc.in brellicourt.rc @ONLY)
# WIN32: the GUI subsystem, so that no console window opens with the game.
add_executable(brellicourt WIN32 src/main.cpp ${CMAKE_CURRENT_BINARY_DIR}/brellicourt.rc)
target_link_libraries(brellicourt PRIVATE brellicourt_core)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/brellicourt.rc PROPERTIES OBJECT_DEPENDS
                            "${BRELLICOURT_ICON};${BRELLICOURT_MANIFEST}")

# What the zip holds, and the installer installs (tools/windows.sh): the game with its data
# beside it, since it reads them from its working directory, which Explorer and the Start menu
# make the program's folder; Allegro's settings file; the licence and a short README.
configure_file(windows/README.txt.in README.txt @ONLY NEWLINE_STYLE WIN32)
install(TARGETS brellicourt DESTINATION .)
install(FILES data/paddle.bmp data/ball20.bmp data/beep.wav data/off.wav windows/allegro.cfg
              ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
install(FILES LICENSE DESTINATION .)

include(CTest)
if(BUILD_TESTING)
  add_subdirectory(tests/unit)
  # The game with its play_sample calls timed, for the sound-latency benchmark under Wine
  # (bench/sound_latency.py); built by tools/bench.sh only.
  add_executable(brellicourt_probed WIN32 EXCLUDE_FROM_ALL src/main.cpp
                                        tests/support/sound_probe_windows.cpp
                                        ${CMAKE_CURRENT_BINARY_DIR}/brellicourt.rc)
  target_link_libraries(brellicourt_probed PRIVATE brellicourt_core)
  target_link_options(brellicourt_probed PRIVATE -Wl,--wrap=play_sample)
  # Allegro reads the allegro.cfg beside the executable, which a copy with a setting of its
  # own (the benchmark's digi_card) takes from here.
  configure_file(windows/allegro.cfg allegro.cfg COPYONLY)
endif()
