#!/bin/sh
# SPDX-License-Identifier: MIT
# Rebuilds the game's data files in data/ (or in the folder given as the first argument):
# the two images with ImageMagick, the two sounds with sox; and the desktop icon in the
# hicolor sizes under dist/icons/ (or the folder given as the second argument), with the
# Windows icon made from them.
#
# Allegro 4 reads only BMPs with the 40-byte header (ImageMagick's BMP3:) and 8- or 16-bit PCM
# WAV files, so both are asked for explicitly. The images keep the fallback sizes (paddle
# 10 x 50, ball 21 x 21) so the game has the same geometry with or without them, and are drawn
# without antialiasing: a blended edge against the magenta mask would show as a pink fringe.
set -eu
out=${1:-"$(dirname "$0")/../data"}
icons=${2:-"$(dirname "$0")/../dist/icons"}
mkdir -p "$out"

# The paddle: a blue bar, lit from the left, with its four corner pixels masked off.
convert -size 50x10 gradient:'#0a2a8c-#7fb2ff' -rotate 90 \
    +antialias -fill '#3d7dff' -draw 'rectangle 2,0 7,49' \
    -fill '#a9ccff' -draw 'line 1,1 1,48' \
    -fill magenta -draw 'point 0,0' -draw 'point 9,0' -draw 'point 0,49' -draw 'point 9,49' \
    -type TrueColor "BMP3:$out/paddle.bmp"

# The ball: a green disc with a darker rim and a highlight, on the magenta mask.
convert -size 21x21 xc:magenta +antialias \
    -fill '#117a2a' -draw 'circle 10,10 10,0' \
    -fill '#2fcf4f' -draw 'circle 10,10 10,2' \
    -fill '#9dffad' -draw 'circle 7,7 7,5' \
    -type TrueColor "BMP3:$out/ball20.bmp"

# beep.wav is played at four and six times its recorded rate (a bounce, a paddle), so it is
# recorded low and long: 220 Hz for 0.24 s becomes 880 Hz for 60 ms and 1320 Hz for 40 ms.
sox -R -D -n -r 8000 -b 16 -e signed-integer -c 1 "$out/beep.wav" \
    synth 0.24 sine 220 fade q 0.004 0.24 0.12 gain -3

# off.wav plays at its own rate when the ball leaves play: a short falling tone.
sox -R -D -n -r 22050 -b 16 -e signed-integer -c 1 "$out/off.wav" \
    synth 0.35 triangle 520:130 fade q 0.005 0.35 0.15 gain -4

# The icon: the field in miniature, drawn once at 256 pixels and scaled down. PNG timestamps
# are left out so that a rebuild gives the same files.
big=$(mktemp --suffix=.png)
convert -size 256x256 xc:none -fill '#101018' -draw 'roundrectangle 8,8 247,247 36,36' \
    -fill '#3d7dff' -draw 'roundrectangle 36,78 60,178 6,6' -draw 'roundrectangle 196,48 220,148 6,6' \
    -fill '#2fcf4f' -draw 'circle 140,150 140,124' -fill '#9dffad' -draw 'circle 132,142 132,134' \
    "$big"
for size in 16 32 48 64 128 256; do
    mkdir -p "$icons/hicolor/${size}x${size}/apps"
    convert "$big" -resize "${size}x${size}" -define png:exclude-chunks=date,time \
        +set date:create +set date:modify \
        "$icons/hicolor/${size}x${size}/apps/org.brellicourt.Brellicourt.png"
done
rm -f "$big"

# The window's own icon, compiled into the game (Allegro hands it to the window manager as an
# XPM): the 32-pixel icon, 8 bits a channel, as a constant C array named brellicourtIcon.
icon32="$icons/hicolor/32x32/apps/org.brellicourt.Brellicourt.png"
convert "$icon32" -depth 8 xpm:- |
    sed '2s/.*/static const char* const brellicourtIcon[] = {/' \
        > "$icons/org.brellicourt.Brellicourt.xpm"

# The Windows icon, from the same PNGs, 8 bits a channel in every entry.
python3 "$(dirname "$0")/make-ico.py" "$icons/hicolor" "$icons/org.brellicourt.Brellicourt.ico"
