#!/bin/sh
# Flies the demo mission with a short end in a copy of the built game
# folder: the program, links to its package and "Media", the flight
# folder's two Storage files naming "demo_e2e" (demo1 with objectives met at
# 3 s and a far failure), and expects quovan2 to end by itself with code 0
# within 280 s (a busy machine under the sanitizers), the error log
# unchanged.
# Arguments: quovan2, the demo mission file.
set -u
program="$1"
mission="$2"
game=$(cd "$(dirname "$program")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/wait_or_kill.sh"
cp "$program" "$work/quovan2"
for name in "$game"/data*.bpk "$game/Media"; do
  ln -s "$name" "$work/$(basename "$name")"
done
mkdir -p "$work/Storage/Scenario/Missions"
printf 'Program { ShowIntro false SkipMenu true }\n' > "$work/Storage/global.txt"
printf 'difficulty 1\r\nname demo_e2e\r\nuserAircraft demo_fighter\r\nuserWeapon 1' > "$work/Storage/fly_Settings.txt"
{ cat "$mission"; printf '\nobjectives { time-elapsed 3 }\nfailure { time-elapsed 100000 }\n'; } \
  > "$work/Storage/Scenario/Missions/demo_e2e.txt"
log="$work/Storage/errorlog.txt"
before=0
[ -f "$log" ] && before=$(wc -c < "$log")
"$work/quovan2" &
if ! wait_or_kill $! 280; then
  echo "quovan2 was still flying after 280 s" >&2
  exit 1
fi
code=$ended_code
if [ "$code" -ne 0 ]; then
  echo "quovan2 ended with code $code" >&2
  [ -f "$log" ] && cat "$log" >&2
  exit 1
fi
after=0
[ -f "$log" ] && after=$(wc -c < "$log")
if [ "$after" -ne "$before" ]; then
  echo "the error log has new lines:" >&2
  tail -c +$((before + 1)) "$log" >&2
  exit 1
fi
exit 0
