#ifndef BRELLICOURT_DATAFILES_H
#define BRELLICOURT_DATAFILES_H

struct BITMAP;
struct SAMPLE;

// The game's data files come from whatever directory it is started in, and Allegro 4's
// loaders trust what they read: a BMP header whose size arithmetic overflows makes the loader
// write past its buffer, huge dimensions make it allocate gigabytes and read for seconds, RLE
// data can write outside the bitmap, a huge (even sparse) file keeps a loader reading for
// seconds, and opening a FIFO blocks for ever. These checks look at
// a file before the loader does and refuse only what the loader cannot take safely; a missing
// file is left to the loader, which reports it as it always does.

// True when load_bitmap may be given this BMP file (or when there is no such file).
bool bitmapFileIsSafe(const char* filename);

// True when load_sample may be given this WAV file (or when there is no such file), and the
// sample it gives can be played.
bool sampleFileIsSafe(const char* filename);

// load_bitmap(filename, nullptr) for a file that passes the check, else null as for any
// unreadable image. Called by the paddle's and the ball's constructors.
BITMAP* loadBitmapFile(const char* filename);

// load_sample(filename) for a file that passes the check, else null as for any unreadable
// sample. Called by main at start-up for the two sounds.
SAMPLE* loadSampleFile(const char* filename);

#endif
