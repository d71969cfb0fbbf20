#!/usr/bin/env bash
# The demo programs the simulated device through the real main window, driven as a person
# would: "Choose MCU Module" on the toolbar, Ctrl+O, "Send", OK on the message, File > Exit.
#   demo_send.sh BUILD_DIR
# Exit status 77 (skipped) when the X server or xdotool is not installed.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:?usage: demo_send.sh BUILD_DIR}

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIPPED: $tool is not installed (Debian packages xvfb and xdotool)"
        exit 77
    fi
done
for built in src/gui/shell/zorvan-program src/sim/zorvan-loader-sim; do
    [ -x "$build/$built" ] || { echo "$build/$built is not built" >&2; exit 1; }
done

source "$here/xdrive.sh"

XD_TMP=$(mktemp -d)
XD_FAIL_SHOT=$PWD/demo_send-failure.png
rm -f "$XD_FAIL_SHOT"
demo=
state=$XD_TMP/state
finish() {
    local rc=$?
    set +e
    if [ -n "$demo" ]; then
        xd_stop "$demo"
    fi
    xd_stop_x
    if [ "$rc" -ne 0 ]; then
        for log in "$XD_TMP/xvfb.log" "$XD_TMP/demo.log" "$state"/com1.log "$state"/com1.report; do
            [ -s "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
        done
    fi
    rm -rf "$XD_TMP"
    exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

xd_set_deadline 240
started=$SECONDS
xd_start_x

# The program's settings, desktop files and single-instance socket stay in this run.
mkdir -p "$XD_TMP"/{config,data,cache,runtime} "$state"
chmod 700 "$XD_TMP/runtime"
export XDG_CONFIG_HOME=$XD_TMP/config XDG_DATA_HOME=$XD_TMP/data XDG_CACHE_HOME=$XD_TMP/cache
export XDG_RUNTIME_DIR=$XD_TMP/runtime
export ZORVAN_BUILD_DIR=$build ZORVAN_DEMO_STATE=$state
unset ZORVAN_COM1 ZORVAN_COM2 ZORVAN_COM3 ZORVAN_COM4

xd_spawn demo "$XD_TMP/demo.log" "$root/scripts/demo"
XD_WATCH="$demo:scripts/demo"
xd_wait_window 60 '^Untitled - Zorvan Program$'
main=$XD_WIN
xd_log "main window $main is up"

# Toolbar, left to right: Choose MCU Module, Open, | Protect, | Send (40 x 20 icons).
xd_click_for "$main" 37 36 '^Open$'
xd_pick_file "$root/examples/profiles/ups-hc908-r16.m08"
# A clean profile brings no message.
if xd_try 2 xd_find '^Zorvan Program$'; then xd_fail "a message came up after the profile was chosen"; fi
xd_log "profile chosen"

xd_keys_for "$main" ctrl+o '^Open$'
xd_pick_file "$root/examples/firmware/hc908jb8-sdcc.s19"
xd_wait 30 "the firmware's name in the title" _xd_title_is "$main" "hc908jb8-sdcc.s19 - Zorvan Program"
if xd_try 2 xd_find '^Zorvan Program$'; then xd_fail "a message came up after the firmware was opened"; fi
xd_log "firmware opened"

# Any window of the run: either dialog, or a message that it could not start.
xd_click_for "$main" 196 36 '^(Waiting for ready\.\.\.|Program progress\.\.\.|Zorvan Program)$'
xd_log "\"$(xd_title "$XD_WIN")\" is shown"
xd_wait_window 120 '^Zorvan Program$'
box=$XD_WIN
# The success message comes from the progress dialog, which stays until it is answered.
xd_find '^Program progress\.\.\.$' || xd_fail "the message did not come from the programming run"
xd_log "message box $box is up after $((SECONDS - started)) s"
xd_keys "$box" Return
xd_wait 30 "the message box to close" xd_none '^Zorvan Program$'
xd_wait 30 "the progress dialog to close" xd_none '^Program progress\.\.\.$'

report=$state/com1.report
xd_wait 30 "the simulator's report" test -s "$report"

# File > Exit; the demo ends with the program.
xd_menu "$main" alt+f x
XD_WATCH=
if ! xd_try 30 eval '! xd_alive "$demo"'; then
    xd_log "the program is still running after File > Exit; trying once more"
    xd_keys "$main" Escape
    xd_menu "$main" alt+f x
    xd_wait 30 "the program to end after File > Exit" eval '! xd_alive "$demo"'
fi
set +e
wait "$demo"
rc=$?
set -e
[ "$rc" -eq 0 ] || xd_fail "the demo ended with status $rc"
if left=$(xd_group_left "$demo"); then
    xd_fail "still running after the demo ended: $left"
fi
demo=
xd_log "the demo ended after $((SECONDS - started)) s"

grep -qx 'end yes' "$report" || xd_fail "the simulated device saw no end frame"
if grep '^error ' "$report"; then xd_fail "the simulated device saw protocol errors"; fi
flashed=$(grep -c '^flash ' "$report" || true)
[ "$flashed" -gt 50 ] || xd_fail "only $flashed records reached the simulated flash"
echo "ok: $flashed records programmed through the window in $((SECONDS - started)) s"
