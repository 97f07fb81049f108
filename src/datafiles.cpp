// SPDX-License-Identifier: MIT
// The checks here follow Allegro 4.4.3's own loaders step by step, as its source has them:
// src/bmp.c's load_bmp_pf (the header it reads, the sizes it allocates) and its RLE readers
// read_RLE8_compressed_image and read_RLE4_compressed_image; src/sound.c's load_wav_pf (the
// chunk walk); and src/file.c's pack_getc, pack_igetw and pack_igetl for how bytes become
// numbers. Another Allegro version may differ in any of them, so the build accepts 4.4.3 only
// (CMakeLists.txt); a new version means reading these functions again against the checks.
//
// Allegro's loader computes in `long` and `unsigned long`, and so do the checks, with the same
// results on each platform: 64 bits on Linux, 32 on Windows, where a negative height, say,
// stays negative and makes a top-down picture the loader reads as such.
#include "datafiles.h"

#include <allegro.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "rawfile.h"

namespace {

// Allegro computes a bitmap's size in an int as w * h * bytes per pixel, and the game's 32-bit
// copy of a loaded image takes 4 bytes a pixel: beyond INT_MAX / 4 = 536870911 pixels (about
// 5.4 x 10^8) the product overflows and the loader writes past what it allocated.
constexpr long long maxPixels = std::numeric_limits<int>::max() / 4;

// RLE data can claim a picture that no file length backs: an immediate end-of-picture paints
// nothing, yet the loader allocates the whole picture (and its 32-bit copy, 5 bytes a pixel in
// all). An encoded run paints at most 255 pixels with 2 bytes, so real RLE data paints fewer
// than 128 pixels per byte; a picture larger than that is taken only up to 2^24 pixels (4096 x
// 4096, some 84 MB with its copy), where images that skip most of their pixels with
// end-of-line and delta codes still fit. The same holds for a bit depth the loader reads no
// pixels for (7, say): it allocates the picture and leaves it blank, so a 33-byte file could
// otherwise cost gigabytes.
constexpr long long rlePixelsPerByte = 128;
constexpr long long rlePixelsAnyway = 1LL << 24;

// The loader's compression codes.
constexpr unsigned long rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3;

// Reads a file front to back with the same results as Allegro's pack_getc, pack_igetw and
// pack_igetl, EOF (-1) included, so that a check sees the same numbers the loader will.
class Reader {
public:
    explicit Reader(RawFile& file) : file(file), length(0), next(0) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    int getc() {
        if (next == length) {
            length = file.read(buffer, sizeof buffer);
            next = 0;
            if (length == 0)
                return -1;
        }
        return buffer[next++];
    }
    long igetw() {
        int b1 = getc();
        if (b1 < 0)
            return -1;
        int b2 = getc();
        if (b2 < 0)
            return -1;
        return b2 << 8 | b1;
    }
    long igetl() {
        unsigned long b[4];
        for (unsigned long& byte : b) {
            const int got = getc();
            if (got < 0)
                return -1;
            byte = static_cast<unsigned long>(got);
        }
        // Where long has 32 bits, a top byte of 128 or more makes it negative, as in Allegro.
        return static_cast<long>(b[3] << 24 | b[2] << 16 | b[1] << 8 | b[0]);
    }
    void skip(long long count) {
        const long long buffered = static_cast<long long>(length - next);
        if (count <= buffered) {
            next += static_cast<size_t>(count > 0 ? count : 0);
            return;
        }
        // Past the end, reads simply find EOF, as the loader's would.
        file.skip(count - buffered);
        next = length = 0;
    }

private:
    RawFile& file;
    unsigned char buffer[16384];
    size_t length;
    size_t next;
};

long long padded(long long bytes) { return (bytes + 3) / 4 * 4; }

// Bytes of one row as the loader reads them for uncompressed data; 0 where it reads none.
long long rowBytesRead(unsigned bitCount, long long w) {
    switch (bitCount) {
    case 1:
        return (w + 31) / 32 * 4;
    case 4:
        return (w + 7) / 8 * 4;
    case 8:
        return padded(w);
    case 16:
        return padded(w * 2);
    case 24:
        return padded(w * 3);
    case 32:
        return w * 4;
    default:
        return 0;
    }
}

// Plays an RLE stream through as read_RLE8_compressed_image or read_RLE4_compressed_image
// decodes it, without a bitmap: false as soon as the loader would write outside the bitmap's
// rows (its own end-of-line test comes only after a run). The loader reads EOF as 255 into a
// byte, but as 65535 into the 4-bit decoder's wider `val`, so a truncated stream is followed
// to the end with the same values.
bool rleStaysInside(Reader& in, bool fourBit, long height, int w, int h, int rowBytes) {
    auto inside = [&](int line, int from, int count) {
        return count <= 0 || (line >= 0 && line < h && from >= 0 &&
                              static_cast<long long>(from) + count <= rowBytes);
    };
    auto readVal = [&]() -> int {
        int byte = in.getc();
        return fourBit ? static_cast<unsigned short>(byte) : static_cast<unsigned char>(byte);
    };
    int line = static_cast<int>(height - 1);
    bool endOfPicture = false;
    while (!endOfPicture) {
        int pos = 0;
        bool endOfLine = false;
        while (!endOfLine && !endOfPicture) {
            const int count = static_cast<unsigned char>(in.getc());
            const int val = readVal();
            if (count > 0) {
                if (!inside(line, pos, count))
                    return false;
                pos += count;
            } else if (val == 0) {
                endOfLine = true;
            } else if (val == 1) {
                endOfPicture = true;
            } else if (val == 2) {
                pos += static_cast<unsigned char>(in.getc());
                line -= readVal();
            } else {
                if (!inside(line, pos, val))
                    return false;
                in.skip(fourBit ? 2LL * ((val + 3) / 4) : val + (val % 2));
                pos += val;
            }
            if (pos - 1 > w)
                endOfLine = true;
        }
        --line;
        if (line < 0)
            endOfPicture = true;
    }
    return true;
}

// load_bmp_pf's own reading of the header, field by field, with its types: what it would
// allocate, where the pixel data starts and how much of it there must be.
bool bmpIsSafe(Reader& in, long long size) {
    if (in.igetw() != 19778)
        return true; // not "BM": the loader gives up before allocating anything
    in.igetl();
    in.igetw();
    in.igetw();
    const unsigned long offBits = static_cast<unsigned long>(in.igetl());
    const unsigned long infoSize = static_cast<unsigned long>(in.igetl());

    unsigned long width;
    long height;
    unsigned bitCount;
    unsigned long compression;
    long long headerEnd;
    if (infoSize == 40) {
        width = static_cast<unsigned long>(in.igetl());
        height = in.igetl();
        in.igetw();
        bitCount = static_cast<unsigned short>(in.igetw());
        compression = static_cast<unsigned long>(in.igetl());
        for (int i = 0; i < 5; ++i)
            in.igetl();
        headerEnd = 54;
    } else if (infoSize == 12) {
        width = static_cast<unsigned short>(in.igetw());
        height = static_cast<unsigned short>(in.igetw());
        in.igetw();
        bitCount = static_cast<unsigned short>(in.igetw());
        compression = rgb;
        headerEnd = 26;
    } else {
        return true; // an unknown header: refused by the loader straight away
    }

    int bpp = bitCount == 24 ? 24 : bitCount == 16 ? 16 : bitCount == 32 ? 32 : 8;
    long long dataStart = headerEnd;
    if (compression == bitfields) {
        const unsigned long red = static_cast<unsigned long>(in.igetl());
        in.igetl();
        const unsigned long blue = static_cast<unsigned long>(in.igetl());
        if (blue == 0x001f && red == 0x7c00)
            bpp = 15;
        else if (blue == 0x001f && red == 0xf800)
            bpp = 16;
        else if (blue == 0x0000ff && red == 0xff0000)
            bpp = 32;
        else
            return true; // unknown masks: refused before allocating
        dataStart += 12;
    } else {
        // The palette's length goes to the loader as an int, and it reads that many bytes
        // one by one: it must lie within the file.
        const int paletteBytes = static_cast<int>(offBits - static_cast<unsigned long>(headerEnd));
        if (paletteBytes > 0) {
            if (paletteBytes > size - headerEnd)
                return false;
            in.skip(paletteBytes);
            dataStart += paletteBytes;
        }
    }

    // The loader allocates with these, converted to int exactly like this.
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height < 0 ? 0LL - height : height);
    const long long pixels = static_cast<long long>(w) * h;
    if (w <= 0 || h <= 0 || pixels > maxPixels)
        return false;

    const int bytesPerPixel = (bpp + 7) / 8;
    long long dataBytes;
    switch (compression) {
    case rgb:
        dataBytes = rowBytesRead(bitCount, w) * h;
        if (dataBytes == 0)
            return pixels <= rlePixelsAnyway || pixels <= rlePixelsPerByte * (size - dataStart);
        break;
    case bitfields:
        dataBytes = padded(static_cast<long long>(w) * bytesPerPixel) * h;
        break;
    case rle8:
    case rle4:
        if (pixels > rlePixelsAnyway && pixels > rlePixelsPerByte * (size - dataStart))
            return false;
        return rleStaysInside(in, compression == rle4, height, w, h, w * bytesPerPixel);
    default:
        return true; // an unknown compression: the loader frees the bitmap and gives up
    }
    // The pixel data must be in the file; only the last row's padding may be missing, which
    // the loader skips without using it.
    const long long lastPadding = dataBytes / h - (static_cast<long long>(w) * bitCount + 7) / 8;
    return dataStart + dataBytes - (lastPadding > 0 ? lastPadding : 0) <= size;
}

// load_wav_pf's walk through the chunks, read as it reads them. It allocates what a data
// chunk's length asks for and then reads it, so that length must lie within the file; every
// other chunk it skips byte by byte up to the end of the file at most, which costs what the
// file holds. Anything else it refuses on its own, before allocating.
const char* wavRefusal(Reader& in, long long size) {
    char riff[12];
    for (char& c : riff)
        c = static_cast<char>(in.getc());
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return nullptr;
    long long at = 12;
    for (;;) {
        char id[4];
        for (char& c : id) {
            const int byte = in.getc();
            if (byte < 0)
                return nullptr;
            c = static_cast<char>(byte);
        }
        const int length = static_cast<int>(in.igetl());
        at += 8;
        if (std::memcmp(id, "data", 4) == 0) {
            // The field is unsigned: a length the loader takes as negative claims over 2 GiB,
            // and makes it ask malloc for a negative size.
            const long long claimed = static_cast<uint32_t>(length);
            if (claimed > size - at)
                return "its data chunk claims more bytes than the file holds";
            in.skip(claimed);
            at += claimed;
        } else {
            // The format chunk's 16 bytes are read whatever its length says.
            const long long skipped =
                std::memcmp(id, "fmt ", 4) == 0 && length < 16 ? 16 : (length > 0 ? length : 0);
            in.skip(skipped);
            at += skipped;
        }
        if (at >= size)
            return nullptr;
    }
}

} // namespace

// A file that cannot be opened is left to the loader, which fails on it just the same.
bool bitmapFileIsSafe(const char* filename) {
    RawFile file(filename);
    if (!file.isOpen())
        return true;
    if (file.regularSize() < 0)
        return false;
    Reader in(file);
    return bmpIsSafe(in, file.regularSize());
}

const char* sampleFileRefusal(const char* filename) {
    RawFile file(filename);
    if (!file.isOpen())
        return nullptr;
    if (file.regularSize() < 0)
        return "it is not a regular file";
    Reader in(file);
    return wavRefusal(in, file.regularSize());
}

bool sampleFileIsSafe(const char* filename) { return sampleFileRefusal(filename) == nullptr; }

BITMAP* loadBitmapFile(const char* filename) {
    return bitmapFileIsSafe(filename) ? load_bitmap(filename, nullptr) : nullptr;
}

SAMPLE* loadSampleFile(const char* filename) {
    const char* refusal = sampleFileRefusal(filename);
    SAMPLE* sample = refusal ? nullptr : load_sample(filename);
    if (sample)
        return sample;
    // load_sample leaves allegro_error as it was, so the message for "beep.wav" would give the
    // reason of whatever failed before. This is the reason of this file.
    const char* reason = refusal;
    char why[160];
    if (!reason) {
        const RawFile file(filename);
        if (!file.isOpen()) {
            std::snprintf(why, sizeof why, "cannot open it: %s", file.openError());
            reason = why;
        } else {
            reason = "it is not a sound Allegro reads (an 8- or 16-bit PCM WAV file)";
        }
    }
    std::snprintf(allegro_error, ALLEGRO_ERROR_SIZE, "%s: %s", filename, reason);
    return nullptr;
}
