#!/bin/sh
# The demo intro "video/intro.wmv" of the game folder $1 shows the game: its
# middle frame (2 s) matches the demo scene drawn by scn ($2) at that time,
# both shrunk to 16 x 12 grey pixels, within a mean difference of 12 of
# 255. A test card or any other picture differs by far more.
game="$1"
scn="$2"
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
video="$game/video/intro.wmv"
if [ ! -f "$video" ]; then
    echo "no intro $video" >&2
    exit 1
fi
SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null ASAN_OPTIONS=detect_leaks=0 \
    "$scn" shot "$game" Scenes/demo.scn --size 640x480 --time 2 --out "$dir/scene.png" >/dev/null || exit 1
ffmpeg -v error -y -i "$video" -vf "select=eq(n\,49),scale=16:12,format=gray" -frames:v 1 -f rawvideo "$dir/video.raw" ||
    exit 1
ffmpeg -v error -y -i "$dir/scene.png" -vf "scale=16:12,format=gray" -f rawvideo "$dir/scene.raw" || exit 1
od -An -v -tu1 "$dir/video.raw" | tr -s ' ' '\n' | grep -v '^$' >"$dir/a"
od -An -v -tu1 "$dir/scene.raw" | tr -s ' ' '\n' | grep -v '^$' >"$dir/b"
paste "$dir/a" "$dir/b" | awk '
    { d = $1 - $2; if (d < 0) d = -d; sum += d; n++ }
    END {
        if (n != 192) { print "expected 192 pixels, read " n > "/dev/stderr"; exit 1 }
        mean = sum / n
        if (mean > 12) { printf "the intro differs from the demo scene by %.1f\n", mean > "/dev/stderr"; exit 1 }
        printf "the intro matches the demo scene within %.1f\n", mean
    }'
