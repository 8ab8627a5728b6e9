#!/bin/sh
# Measures the demo flight against a yardstick: the Debian game gl-117 (an
# unrelated open-source flight game), side by side on one X server (Xvfb,
# 800x600, Mesa's llvmpipe), at llvmpipe's default thread count and at
# LP_NUM_THREADS=2.
#
#   bench/peer/run.sh [BUILD_DIR]      (default: build; Release, game built)
#
# Frame times come from the buffer swaps of each program (swaptime.c,
# preloaded): ours is gamerun with a window for 600 frames of the demo
# flight (the layout of scripts/fly.sh at 800x600, no wait for the display);
# the peer is started at quality 2, view 50, in a window of 800x600, and
# taken by simulated clicks (xkeys.py) into its training mission "FREE
# FLIGHT", flown by the keyboard with no key held (steered by the mouse,
# the pointer left at the last click pulled its fighter up, away from the
# ground into an empty sky and on into a black screen). For each the
# median of frames 2-600 and the peak resident memory are printed, with the
# load before and after; a frame of each run is saved into BUILD_DIR/peer.
# Installs gl-117, xvfb and xauth with apt-get when missing (as root). Every
# process it starts is ended by its id.
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
here=bench/peer
gamerun=$build/tools/gamerun/gamerun
[ -x "$gamerun" ] && [ -d "$build/game/Media" ] || {
    echo "run.sh: build first: cmake --build $build --target gamerun demo_game demo_scenes" >&2
    exit 1
}

if ! [ -x /usr/games/gl-117 ] || ! command -v Xvfb >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gl-117 xvfb xauth >/dev/null
fi

work=$(mktemp -d /tmp/peer.XXXXXX)
# The last frame of each run: ours as PNG, the peer's as PPM.
out=$(cd "$build" && pwd)/peer
mkdir -p "$out"
xpid=
peer=
cleanup() {
    [ -n "$peer" ] && kill -9 "$peer" 2>/dev/null || true
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cc -O2 -shared -fPIC -o "$work/swaptime.so" "$here/swaptime.c" -ldl

# Our flight folder: the game, its settings for the quick flight at 800x600.
fly=$work/fly
# The flight folder of scripts/fly-folder.sh, at 800x600 and without the capture tools.
mkdir -p "$fly/Storage"
printf 'Brak { Video { FullscreenMode 800 600 32 VSyncType 1 } }\nProgram { ShowIntro false SkipMenu true }\n' \
    >"$fly/Storage/global.txt"
scripts/fly-folder.sh "$build/game" "$fly"

# The peer's settings: quality 2, view 50, a window of 800x600.
mkdir -p "$work/home/.gl-117"
cat >"$work/home/.gl-117/conf" <<'EOF'
 width = 800
 height = 600
 bpp = 32
 fullscreen = 0
 quality = 2
 view = 50
 dithering = 1
 antialiasing = 1
 specialeffects = 1
 dynamiclighting = 1
 sound = 0
 music = 0
 controls = 0
 difficulty = 1
 brightness = 0
 physics = 0
EOF

display=:$((90 + $$ % 900))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
sleep 2

swaps() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
# The median of frames FIRST..LAST (1 = the first swap's frame) of a swap log.
median() {
    python3 - "$1" "$2" "$3" <<'EOF'
import sys
t = [int(x) for x in open(sys.argv[1])]
first, last = int(sys.argv[2]), int(sys.argv[3])
d = sorted((t[i] - t[i - 1]) / 1e6 for i in range(first - 1, min(last, len(t))))
print("%.2f ms (%d frames)" % (d[len(d) // 2], len(d)) if d else "no frames")
EOF
}

run_ours() { # threads label
    log=$work/ours_$2.txt
    env ${1:+LP_NUM_THREADS=$1} DISPLAY="$display" SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null \
        SWAPTIME_OUT="$log" LD_PRELOAD="$work/swaptime.so" \
        /usr/bin/time -f %M -o "$work/ours_$2.rss" "$gamerun" "$fly" --frames 600 --window --shot "$out/ours_$2.png" >"$work/ours_$2.out" 2>&1
    n=$(swaps "$log")
    # Frame 1 loads (its swaps are the loading screen's): the last 599
    # swaps end frames 2-600.
    echo "ours ($2 threads): median $(median "$log" $((n - 598)) "$n"), peak RSS $(($(cat "$work/ours_$2.rss") / 1024)) MiB"
}

# Whether a saved frame (binary PPM) is nearly all black: the peer's
# display after its fighter's flight has broken down.
black() {
    python3 - "$1" <<'EOF'
import sys
pixels = open(sys.argv[1], "rb").read().split(b"\n", 3)[3]
sample = pixels[::61]
sys.exit(0 if sample and sum(sample) < 16 * len(sample) else 1)
EOF
}

# The peer's flight, started again (up to three times) while its last
# frame is black.
run_peer() { # threads label
    for attempt in 1 2 3; do
        rm -f "$out/peer_$2_1.ppm"
        fly_peer "$@"
        [ -f "$out/peer_$2_1.ppm" ] && black "$out/peer_$2_1.ppm" || break
        echo "peer gl-117 ($2 threads): its flight broke down (a black screen), run again"
    done
    echo "peer gl-117 ($2 threads): median $(median "$log" $((start + 2)) $((start + 600))), peak RSS $(($(tail -n 1 "$work/peer_$2.rss") / 1024)) MiB"
}

fly_peer() { # threads label
    log=$work/peer_$2.txt
    rm -f "$log"
    env ${1:+LP_NUM_THREADS=$1} HOME="$work/home" DISPLAY="$display" SDL_AUDIODRIVER=dummy \
        SWAPTIME_OUT="$log" SWAPTIME_SIGSHOT="$out/peer_$2_" LD_PRELOAD="$work/swaptime.so" \
        /usr/bin/time -f %M -o "$work/peer_$2.rss" /usr/games/gl-117 >"$work/peer_$2.out" 2>&1 &
    timer=$!
    tries=0
    while [ -z "$peer" ] && [ $tries -lt 50 ]; do
        sleep 0.1
        peer=$(pgrep -P "$timer" || true)
        tries=$((tries + 1))
    done
    sleep 6
    # Past the intro, Training, "FREE FLIGHT", start.
    python3 "$here/xkeys.py" "$display" Return 2 click:130,111 1 click:440,199 2 Return 1
    start=$(swaps "$log")
    tries=0
    while [ "$(swaps "$log")" -lt $((start + 601)) ] && [ $tries -lt 600 ]; do
        sleep 1
        tries=$((tries + 1))
    done
    if [ -n "$peer" ]; then
        kill -USR1 "$peer" 2>/dev/null || true
        sleep 1
        kill "$peer" 2>/dev/null || true
        sleep 1
        kill -9 "$peer" 2>/dev/null || true
    fi
    wait "$timer" 2>/dev/null || true
    peer=
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
run_ours "" default
run_peer "" default
run_ours 2 2
run_peer 2 2
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
