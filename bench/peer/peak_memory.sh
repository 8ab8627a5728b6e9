#!/bin/sh
# Peak resident memory (VmHWM) of the demo flight, the way run.sh measures
# ours, without the X server: gamerun on SDL's offscreen driver, the layout
# of scripts/fly.sh at 800x600, 600 frames, sound on OpenAL's null device.
#
#   bench/peer/peak_memory.sh [RUNS [BUILD_DIR...]]   (default: 3 build)
#
# With several build folders the runs are interleaved (A B A B ...), so a
# before/after pair shares the machine's state. Prints each run's peak and
# each folder's median, in MiB.
set -eu
cd "$(dirname "$0")/../.."
runs=${1:-3}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- build

work=$(mktemp -d /tmp/peakmem.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

n=0
for build in "$@"; do
    n=$((n + 1))
    gamerun=$build/tools/gamerun/gamerun
    [ -x "$gamerun" ] && [ -d "$build/game/Media" ] || {
        echo "peak_memory.sh: build first: cmake --build $build --target gamerun demo_game demo_scenes" >&2
        exit 1
    }
    fly=$work/fly$n
    # The flight folder of scripts/fly-folder.sh, at 800x600 and without the capture tools.
    mkdir -p "$fly/Storage"
    printf 'Brak { Video { FullscreenMode 800 600 32 VSyncType 1 } }\nProgram { ShowIntro false SkipMenu true }\n' \
        >"$fly/Storage/global.txt"
    scripts/fly-folder.sh "$build/game" "$fly"
done

round=0
while [ $round -lt "$runs" ]; do
    round=$((round + 1))
    n=0
    for build in "$@"; do
        n=$((n + 1))
        env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null /usr/bin/time -f %M -o "$work/rss" \
            "$build/tools/gamerun/gamerun" "$work/fly$n" --frames 600 --window >"$work/out" 2>&1 || {
            echo "peak_memory.sh: the flight of $build failed:" >&2
            cat "$work/out" >&2
            exit 1
        }
        kib=$(tail -n 1 "$work/rss")
        echo "$kib" >>"$work/peaks$n"
        echo "$build run $round: peak RSS $((kib / 1024)) MiB"
    done
done

n=0
for build in "$@"; do
    n=$((n + 1))
    echo "$build: median peak RSS $(($(sort -n "$work/peaks$n" | sed -n "$(((runs + 1) / 2))p") / 1024)) MiB of $runs runs"
done
