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
# Converts cleanly under the profile the first program remembers from an earlier start (the
# record at 0xFA80 goes last); a firmware file needs a profile to be converted for.
firmware="$base/fw.s19"
printf 'S113DC0011111111111111111111111111111111CE\nS113FA8022222222222222222222222222222222F0\nS9030000FC\n' >"$firmware"
printf '[DEVICE]\nINTERFACE=COM1\nFLASHCMD=ABC#9\nRAWDATASIZE=16\nROMHEAD=56320\nROMTAIL=64256\nIAPMARK=64128\nIAPSTART=64512\nIAPEND=65008\nINTSTART=65504\nINTEND=65520\nPAGESIZE=128\n' >"$base/model.m08"
mkdir -p "$base/config/Local AppWizard-Generated Applications"
printf '[Settings]\nLastProfile=%s\n' "$base/model.m08" >"$base/config/Local AppWizard-Generated Applications/Zorvan Program.conf"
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
