// SPDX-License-Identifier: MIT
#ifndef BRELLICOURT_DATAFILES_H
#define BRELLICOURT_DATAFILES_H

struct BITMAP;
struct SAMPLE;

// The game's data files come from whatever directory it is started in, and Allegro 4's
// loaders trust what they read: a BMP header whose size arithmetic overflows makes the loader
// write past its buffer, RLE data can write outside the bitmap, sizes that the file cannot
// back make a loader allocate gigabytes and loop over bytes that are not there, and opening
// a FIFO blocks for ever. These checks look at a file before the loader does and refuse only
// what the loader cannot take safely: work and memory in proportion to what a file really
// holds are the loader's normal cost, however big the file. A missing file is left to the
// loader, which reports it as it always does.

// True when load_bitmap may be given this BMP file (or when there is no such file).
bool bitmapFileIsSafe(const char* filename);

// True when load_sample may be given this WAV file (or when there is no such file).
bool sampleFileIsSafe(const char* filename);

// Why load_sample may not be given this file, or null when it may.
const char* sampleFileRefusal(const char* filename);

// load_bitmap(filename, nullptr) for a file that passes the check, else null as for any
// unreadable image. Called by the paddle's and the ball's constructors.
BITMAP* loadBitmapFile(const char* filename);

// load_sample(filename) for a file that passes the check, else null as for any unreadable
// sample. On null, allegro_error says why (the file missing, refused by the check, or not a
// sound Allegro reads), for main's "beep.wav" message. Called by main for the two sounds.
SAMPLE* loadSampleFile(const char* filename);

#endif
