#!/bin/sh
# Test clips: 1 s, 64x48, wmv2, the top half red and the bottom half blue;
# one with a wmav2 tone, one without sound, one at 100 frames a second; and
# 10 red frames with an hour's gap after the fifth.
set -e
ffmpeg=$1
out=$2
mkdir -p "$out"
picture="color=c=red:s=64x48:r=25:d=1,drawbox=x=0:y=24:w=64:h=24:color=blue:t=fill"
"$ffmpeg" -y -v error -f lavfi -i "$picture" -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1" \
  -c:v wmv2 -q:v 2 -c:a wmav2 -b:a 64k -shortest "$out/redblue.wmv"
"$ffmpeg" -y -v error -f lavfi -i "$picture" -an -c:v wmv2 -q:v 2 "$out/redblue_silent.wmv"
"$ffmpeg" -y -v error -f lavfi -i "color=c=red:s=64x48:r=100:d=1" -an -c:v wmv2 -q:v 2 "$out/fast.wmv"
"$ffmpeg" -y -v error -f lavfi -i "color=c=red:s=64x48:r=25:d=0.4,setpts='if(gte(N\,5)\,PTS+3600/TB\,PTS)'" \
  -fps_mode passthrough -c:v wmv2 -q:v 2 "$out/gap.wmv"
