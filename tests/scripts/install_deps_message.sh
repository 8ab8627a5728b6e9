#!/bin/sh
# Runs scripts/install-deps.sh as a user without root or sudo, with every
# package missing, and checks the command it prints: one line that reads the
# package lists before it installs, so that it works on a fresh image.
set -u
script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\necho 1000\n' > "$work/bin/id"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/dpkg-query"
chmod +x "$work/bin/id" "$work/bin/dpkg-query"
ln -s "$(command -v grep)" "$work/bin/grep"
out=$(PATH="$work/bin" /bin/sh "$script" 2>&1)
code=$?
command=$(echo "$out" | grep -E '^  apt-get ')
failures=0
fail() { echo "$1; the output was:" >&2; echo "$out" >&2; failures=$((failures + 1)); }
[ "$code" -ne 0 ] || fail "exit status 0 with packages missing"
case "$command" in
  "  apt-get update && apt-get install -y --no-install-recommends "*cmake*libsdl2-dev*) ;;
  *) fail "not one command that updates the lists, then installs the packages" ;;
esac
[ "$failures" -eq 0 ] && echo "install-deps.sh: prints the command that works on a fresh image"
exit "$failures"
