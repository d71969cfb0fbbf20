#!/usr/bin/env bash
# Takes docs/station.png: `zorvan-cli station` in a terminal window (xterm) on a private X
# server, four slots on simulated loaders: one unit passed, one failed with its reason, one
# being programmed, and a slot whose adapter is unplugged.
#   docs/station-screenshot.sh
# ZORVAN_BUILD_DIR: the build to use (default build/).
# Needs the Debian packages xvfb, xterm, xdotool, imagemagick and openbox.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZORVAN_BUILD_DIR:-$root/build}
cli=$build/src/cli/zorvan-cli
sim=$build/src/sim/zorvan-loader-sim
profile=$root/examples/profiles/ups-hc908-r16.m08
firmware=$root/examples/firmware/hc908jb8-sdcc.s19

missing=()
for tool in Xvfb:xvfb xterm:xterm xdotool:xdotool import:imagemagick openbox:openbox; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
for f in "$cli" "$sim"; do
    [ -x "$f" ] || { echo "$f is not built" >&2; exit 1; }
done

tmp=$(mktemp -d)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap finish EXIT
mkdir -p "$tmp"/{data,config,work,dev}
export XDG_DATA_HOME=$tmp/data XDG_CONFIG_HOME=$tmp/config HOME=$tmp

# A loader on a pseudo-terminal behind $tmp/dev/NAME, as a USB adapter's device would be.
loader() {
    local name=$1
    shift
    "$sim" --loop "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$tmp/$name.out" ] && break; sleep 0.1; done
    ln -s "$(head -1 "$tmp/$name.out")" "$tmp/dev/$name"
}
loader ttyUSB0 --refuse 40:3 --fault-sessions 1
loader ttyUSB1 --flash-delay-ms 60
loader ttyUSB3

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x400x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$tmp/openbox.log" 2>&1 &
pids+=($!)

runs() { [ -f "$tmp/data/zorvan-program/runs.jsonl" ] && wc -l <"$tmp/data/zorvan-program/runs.jsonl" || echo 0; }
wait_runs() {
    for _ in $(seq 300); do [ "$(runs)" -ge "$1" ] && return 0; sleep 0.1; done
    echo "the station did not record $1 runs" >&2
    exit 1
}

xterm -geometry 172x11+0+0 -fa 'DejaVu Sans Mono' -fs 10 -bg black -fg '#d0d0d0' -T 'zorvan-cli station' \
    -e "$cli" station --profile "$profile" --unit-id prompt --out "$tmp/work" \
    --port "$tmp/dev/ttyUSB0" --port "$tmp/dev/ttyUSB1" --port "$tmp/dev/ttyUSB2" --port "$tmp/dev/ttyUSB3" \
    "$firmware" &
pids+=($!)
window=''
for _ in $(seq 100); do
    window=$(xdotool search --name 'zorvan-cli station' 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no terminal window" >&2; exit 1; }
sleep 1
# Keys go to the focused window: xterm takes no synthetic events sent to it by name.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
# The slot's key as a person presses it, then the label at a scanner's pace: keys that come
# that fast with no slot chosen are taken for a label, not for a slot key.
unit() {
    xdotool type "${1:0:1}"
    sleep 0.3
    xdotool type --delay 5 "${1:1}"
    xdotool key Return
}
# The first keys after the focus moved can be lost; Escape alone does nothing on the station.
xdotool key Escape
sleep 0.5
unit 4ZV1000-0416
wait_runs 1
unit 1ZV1000-0417
wait_runs 2
unit 4ZV1000-0418
wait_runs 3
unit 2ZV1000-0419
sleep 4  # about half-way through slot 2's unit
import -window "$window" "$root/docs/station.png"
xdotool key q
sleep 0.3
xdotool key q
echo "docs/station.png written"
