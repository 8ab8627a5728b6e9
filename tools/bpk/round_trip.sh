#!/bin/sh
# Packs a folder with nested folders, mixed-case names and empty files, then
# checks that the listing and every entry read back byte for byte, and that
# bad input fails with a message naming the file.
set -eu
bpk=$1
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src/Scenario/Missions" "$src/ui/Start Menu" "$src/empty dir"
printf 'aircraft table\r\n' > "$src/Scenario/Aircrafts.TXT"
printf 'mission { a 1 }\n' > "$src/Scenario/Missions/M01.txt"
: > "$src/Empty.txt"
: > "$src/ui/Start Menu/zero"
printf '\000\001\002\377binary\000' > "$src/ui/Start Menu/Bytes.BIN"
head -c 100000 /dev/urandom > "$src/big.bin"
# A link to a file inside the folder is packed under its own name with the
# file's bytes; a link to a folder inside is not followed.
ln -s ../Scenario/Aircrafts.TXT "$src/ui/Linked.txt"
ln -s Scenario "$src/linked folder"

"$bpk" pack "$src/" "$work/out.bpk"
[ ! -e "$work/out.bpk.tmp" ]

( cd "$src" && find . -type f -o -type l ! -name 'linked folder' | sed 's|^\./||' | while IFS= read -r f; do
    printf '%s\t%s\n' "$f" "$(wc -c < "$f" | tr -d ' ')"
  done ) | LC_ALL=C sort > "$work/expected"
"$bpk" list "$work/out.bpk" | LC_ALL=C sort > "$work/listed"
diff "$work/expected" "$work/listed"
if grep -E '^/|(^|/)\.\.(/|	)' "$work/listed"; then
    echo "bpk: an entry name leaves the folder" >&2
    exit 1
fi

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
fails "$work/missing.bpk: No such file or directory" list "$work/missing.bpk"
fails "$work/missing.bpk: No such file or directory" cat "$work/missing.bpk" Empty.txt
fails "$work/src: Is a directory" list "$work/src"
printf 'not a package at all, just some text' > "$work/junk.bpk"
fails "$work/junk.bpk" list "$work/junk.bpk"
head -c 40 "$work/out.bpk" > "$work/cut.bpk"
fails "$work/cut.bpk" cat "$work/cut.bpk" Empty.txt
fails "nothing.txt" cat "$work/out.bpk" nothing.txt
fails "$work/nofolder: No such file or directory" pack "$work/nofolder" "$work/x.bpk"
fails "$src/Empty.txt/: Not a directory" pack "$src/Empty.txt/" "$work/x.bpk"
fails "Can not create package file \"$work/no/such/x.bpk.tmp\": No such file or directory" pack "$src" "$work/no/such/x.bpk"
mkdir -p "$work/clash"
: > "$work/clash/a.txt"
: > "$work/clash/A.TXT"
fails "only in case" pack "$work/clash" "$work/clash.bpk"
[ ! -e "$work/clash.bpk" ] && [ ! -e "$work/clash.bpk.tmp" ]

# The tool gives the system's reasons, never a bare error number.
for args in "list $work/missing.bpk" "list $work/src" "pack $work/nofolder $work/x.bpk" "pack $src $work/no/such/x.bpk"; do
    # shellcheck disable=SC2086
    if "$bpk" $args 2>&1 >/dev/null | grep -E '\(error [0-9]+\)'; then
        echo "bpk $args: an error number instead of a reason" >&2
        exit 1
    fi
done

# A package with another signature is read all the same, with one line naming it.
cp "$work/out.bpk" "$work/signed.bpk"
printf 'Brakmoral 9.9 Package   ' | dd of="$work/signed.bpk" bs=1 seek=8 conv=notrunc 2>/dev/null
"$bpk" list "$work/signed.bpk" 2> "$work/err" | LC_ALL=C sort | diff "$work/expected" -
grep -qF "Package \"$work/signed.bpk\" has the signature \"Brakmoral 9.9 Package   \"" "$work/err" ||
    { echo "bpk list: a changed signature is not named:" >&2; cat "$work/err" >&2; exit 1; }
[ "$(wc -l < "$work/err")" -eq 1 ] || { echo "bpk list: more than one line for a changed signature" >&2; exit 1; }
"$bpk" list "$work/out.bpk" 2> "$work/err" > /dev/null
[ ! -s "$work/err" ] || { echo "bpk list: a good package is not quiet:" >&2; cat "$work/err" >&2; exit 1; }

# Links that lead outside the folder, or nowhere, are refused.
printf 'secret' > "$work/secret.txt"
mkdir -p "$work/escape/sub" "$work/broken"
ln -s ../../secret.txt "$work/escape/sub/innocent.txt"
fails "$work/escape/sub/innocent.txt: a link to $work/secret.txt, outside the folder" pack "$work/escape" "$work/escape.bpk"
ln -s "$work" "$work/escape/up"
rm "$work/escape/sub/innocent.txt"
fails "$work/escape/up: a link to $work, outside the folder" pack "$work/escape" "$work/escape.bpk"
ln -s missing.txt "$work/broken/gone.txt"
fails "$work/broken/gone.txt: a link to nothing" pack "$work/broken" "$work/broken.bpk"
[ ! -e "$work/escape.bpk" ] && [ ! -e "$work/broken.bpk" ]

# Stopped by a signal while packing, it ends with status 1, removes its
# temporary file and leaves the package already there whole. The temporary
# name is a pipe nobody opens, so bpk waits in its open until the signal
# comes; the signal is sent once bpk catches SIGTERM (bit 14 of SigCgt), so
# neither can bpk finish first nor die of a signal it does not yet handle.
cp "$work/out.bpk" "$work/stopped.bpk"
mkfifo "$work/stopped.bpk.tmp"
"$bpk" pack "$src" "$work/stopped.bpk" 2> "$work/err" &
pid=$!
catchesTerm() {
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2> /dev/null)
    [ -n "$mask" ] && [ $((0x${mask#"${mask%????}"} & 0x4000)) -ne 0 ]
}
until catchesTerm "$pid"; do
    kill -0 "$pid" 2> /dev/null || { echo "bpk pack ended before it caught SIGTERM:" >&2; cat "$work/err" >&2; exit 1; }
    sleep 0.01
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 1 ] || { echo "bpk pack stopped by SIGTERM: status $status" >&2; cat "$work/err" >&2; exit 1; }
grep -qi "interrupted" "$work/err" || { echo "bpk pack stopped by SIGTERM does not say so:" >&2; cat "$work/err" >&2; exit 1; }
[ ! -e "$work/stopped.bpk.tmp" ] || { echo "bpk left its temporary file behind" >&2; exit 1; }
cmp "$work/stopped.bpk" "$work/out.bpk" || { echo "bpk stopped changed the package already there" >&2; exit 1; }
echo "bpk round trip ok"
