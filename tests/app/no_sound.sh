#!/bin/sh
# Starts the program in a copy of its game folder on a machine whose only
# sound device is missing (OpenAL through ALSA, ALSA's default a card that
# does not exist), waits until it has tried the device, and ends it with
# SIGTERM. The terminal must get one line: that the game runs without sound.
set -u
program="$1"
game=$(dirname "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/Storage"
cp "$program" "$work/game/quovan2"
for name in "$game"/data*.bpk "$game/Media"; do
  ln -s "$(cd "$(dirname "$name")" && pwd)/$(basename "$name")" "$work/game/$(basename "$name")"
done
printf 'Program { ShowIntro false }\n' > "$work/game/Storage/global.txt"
printf 'pcm.!default { type hw card no_such_card }\n' > "$work/alsa.conf"
out="$work/out.txt"
expected="No sound device: the game runs without sound"
env -u ALSOFT_LOGLEVEL ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH="$work/alsa.conf" \
  "$work/game/quovan2" > "$out" 2>&1 &
pid=$!
# A tenth of a second at a time, at most a minute (the sanitizers are slow).
tries=0
while kill -0 "$pid" 2>/dev/null && ! grep -q "$expected" "$out" && [ "$tries" -lt 600 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
# Then a while longer: nothing more may follow.
sleep 1
kill -TERM "$pid" 2>/dev/null
wait "$pid"
code=$?
status=0
if [ "$code" -ne 0 ]; then
  echo "quovan2 ended with code $code" >&2
  status=1
fi
if [ "$(cat "$out")" != "$expected" ]; then
  echo "the terminal got $(wc -l < "$out") lines, expected the one \"$expected\":" >&2
  cat "$out" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "quovan2 said once that it runs without sound"
exit "$status"
