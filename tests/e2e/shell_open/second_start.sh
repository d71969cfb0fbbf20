#!/bin/sh
# A second start with a file hands it to the running program and ends; the running program
# converts it in its own folder.
set -u
program=$1
base=$(mktemp -d)
first_pid=
cleanup() {
    [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$base"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; cat "$base"/*.log >&2; ls -la "$base/first" "$base/runtime" >&2; exit 1; }

mkdir -p "$base/first" "$base/second" "$base/runtime" "$base/config" "$base/data"
# Converts cleanly with the values the program starts with (the record at 0xFA80 goes last).
firmware="$base/fw.s19"
printf 'S113DC0011111111111111111111111111111111CE\nS113FA8022222222222222222222222222222222F0\nS9030000FC\n' >"$firmware"
chmod 700 "$base/runtime"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data"

(cd "$base/first" && exec "$program") >"$base/first.log" 2>&1 &
first_pid=$!
# The first program listens once its window is up.
for _ in $(seq 100); do
    ls "$base/runtime" | grep -q zorvan-program && break
    sleep 0.1
done
ls "$base/runtime" | grep -q zorvan-program || fail "the first program never listened"

(cd "$base/second" && timeout 20 "$program" "$firmware") >"$base/second.log" 2>&1
[ $? -eq 0 ] || fail "the second start did not end cleanly"
for _ in $(seq 100); do
    [ -s "$base/first/tmp.bin" ] && break
    sleep 0.1
done
[ -s "$base/first/tmp.bin" ] || fail "the running program did not convert the handed file"
[ ! -e "$base/second/tmp.bin" ] || fail "the second start converted the file itself"
kill -0 "$first_pid" 2>/dev/null || fail "the first program ended"
echo ok
