#!/bin/sh
# Packs a folder with nested folders, mixed-case names and empty files, then
# checks that the listing and every entry read back byte for byte, and that
# bad input fails with a message naming the file.
set -eu
bpk=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src/Scenario/Missions" "$src/ui/Start Menu" "$src/empty dir"
printf 'aircraft table\r\n' > "$src/Scenario/Aircrafts.TXT"
printf 'mission { a 1 }\n' > "$src/Scenario/Missions/M01.txt"
: > "$src/Empty.txt"
: > "$src/ui/Start Menu/zero"
printf '\000\001\002\377binary\000' > "$src/ui/Start Menu/Bytes.BIN"
head -c 100000 /dev/urandom > "$src/big.bin"

"$bpk" pack "$src" "$work/out.bpk"
[ ! -e "$work/out.bpk.tmp" ]

( cd "$src" && find . -type f | sed 's|^\./||' | while IFS= read -r f; do
    printf '%s\t%s\n' "$f" "$(wc -c < "$f" | tr -d ' ')"
  done ) | LC_ALL=C sort > "$work/expected"
"$bpk" list "$work/out.bpk" | LC_ALL=C sort > "$work/listed"
diff "$work/expected" "$work/listed"

cut -f1 "$work/expected" | while IFS= read -r f; do
    "$bpk" cat "$work/out.bpk" "$f" > "$work/entry"
    cmp "$work/entry" "$src/$f"
done
# Any case, either slash.
"$bpk" cat "$work/out.bpk" 'scenario\missions\m01.TXT' | cmp - "$src/Scenario/Missions/M01.txt"

fails() {
    # fails <text the error must hold> <bpk arguments...>
    want=$1
    shift
    if "$bpk" "$@" > /dev/null 2> "$work/err"; then
        echo "bpk $* succeeded" >&2
        exit 1
    fi
    grep -qF "$want" "$work/err" || { echo "bpk $*: error without \"$want\":" >&2; cat "$work/err" >&2; exit 1; }
}
fails "$work/missing.bpk" list "$work/missing.bpk"
printf 'not a package at all, just some text' > "$work/junk.bpk"
fails "$work/junk.bpk" list "$work/junk.bpk"
head -c 40 "$work/out.bpk" > "$work/cut.bpk"
fails "$work/cut.bpk" cat "$work/cut.bpk" Empty.txt
fails "nothing.txt" cat "$work/out.bpk" nothing.txt
fails "$work/nofolder" pack "$work/nofolder" "$work/x.bpk"
mkdir -p "$work/clash"
: > "$work/clash/a.txt"
: > "$work/clash/A.TXT"
fails "only in case" pack "$work/clash" "$work/clash.bpk"
[ ! -e "$work/clash.bpk" ] && [ ! -e "$work/clash.bpk.tmp" ]
echo "bpk round trip ok"
