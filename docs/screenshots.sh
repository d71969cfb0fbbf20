#!/usr/bin/env bash
# Takes the README's screenshots from the real program on a private X server:
#   docs/main-window.png        the main window with a profile and a firmware file loaded: the
#                               state panel and the address map
#   docs/ports-dialog.png       "Ports": COM1 to COM4 and the serial ports found
#   docs/waiting-for-ready.png  "Waiting for ready..." in front of a loader that stays silent
#   docs/program-progress.png   "Program progress..." about half-way, against a slowed loader
#   docs/last-run-failed.png    the window after a run the loader refused: the result banner,
#                               the verdict, and the last run with what the unit holds
#   docs/time-out-detail.png    "Time out !" with its detail: why, what to check, what changed
#   docs/result-silent.png      the result banner after the loader stayed silent
#   docs/result-passed.png      the result banner after a run that programmed the unit
#   docs/result-stopped.png     the result banner after a Stop in the middle of the transfer
#   docs/findings-dialog.png    File -> Findings...: every finding with its line and address
#   docs/map-tooltip.png        the address map with a record's tooltip under the pointer
#   docs/run-log.png            the run log pane (View > Run Log, F8) after a run with a
#                               refusal and its resend
#   docs/window-scale-2.png     the whole screen of 1280x800 at a scale factor of 2: the window
#                               as it opens there, wholly on the screen
#   docs/operator-mode.png      operator mode on the line: a signed job with its units counted,
#                               Choose MCU Module and Open... gone, "Operator mode" in the status bar
# A window manager (openbox) runs for the title bars. The program runs in a temporary folder
# with its own settings; the simulated loaders stand behind COM1.
#   docs/screenshots.sh
# ZORVAN_BUILD_DIR: the build to use (default build/).
# Needs the Debian packages xvfb, xdotool, imagemagick, x11-utils and openbox.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZORVAN_BUILD_DIR:-$root/build}
program=$build/src/gui/shell/zorvan-program
cli=$build/src/cli/zorvan-cli
sim=$build/src/sim/zorvan-loader-sim
profile=$root/examples/profiles/ups-hc908-r16.m08
firmware=$root/examples/firmware/hc908jb8-sdcc.s19

missing=()
for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick xprop:x11-utils xwininfo:x11-utils openbox:openbox; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || missing+=("${tool#*:}")
done
[ -x /usr/bin/convert ] || missing+=(imagemagick)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "  sudo apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
fi
for f in "$program" "$sim" "$cli"; do
    [ -x "$f" ] || { echo "$f is not built (scripts/run builds it; ZORVAN_BUILD_DIR picks another build)" >&2; exit 1; }
done

source "$root/tests/e2e/demo/xdrive.sh"
XD_TMP=$(mktemp -d)
XD_FAIL_SHOT=$XD_TMP/failure.png
failure_shot=${TMPDIR:-/tmp}/zorvan-screenshots-failure.png
app='' loader='' wm=''
finish() {
    local rc=$?
    set +e
    for pid in "$app" "$loader" "$wm"; do xd_stop "$pid"; done
    xd_stop_x
    if [ "$rc" -ne 0 ]; then
        [ -f "$XD_FAIL_SHOT" ] && cp "$XD_FAIL_SHOT" "$failure_shot" &&
            echo "The screen when it failed: $failure_shot" >&2
        for log in "$XD_TMP"/*.log; do [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
    fi
    rm -rf "$XD_TMP"
    exit "$rc"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
xd_set_deadline 300

mkdir -p "$XD_TMP"/{config/openbox,data,cache,runtime,work}
chmod 700 "$XD_TMP/runtime"
export XDG_CONFIG_HOME=$XD_TMP/config XDG_DATA_HOME=$XD_TMP/data XDG_CACHE_HOME=$XD_TMP/cache
export XDG_RUNTIME_DIR=$XD_TMP/runtime HOME=$XD_TMP
# The window manager's own settings, with its usual buttons in the title bar.
sed 's|<titleLayout>[A-Z]*</titleLayout>|<titleLayout>NLIMC</titleLayout>|' /etc/xdg/openbox/rc.xml \
    >"$XD_TMP/config/openbox/rc.xml"
xd_start_x 1024x768x24
xd_spawn wm "$XD_TMP/openbox.log" openbox
xd_wait 30 "the window manager" eval 'xdo get_num_desktops >/dev/null 2>&1'
XD_WM=1

# start_loader LOG OPTION...: a simulated loader for one session; its terminal becomes COM1.
start_loader() {
    local log=$XD_TMP/$1
    shift
    xd_spawn loader "$log" "$sim" "$@"
    XD_WATCH="$loader:zorvan-loader-sim"
    xd_wait 30 "the simulated loader" grep -q '^/dev/' "$log"
    ZORVAN_COM1=$(grep -m 1 '^/dev/' "$log")
    export ZORVAN_COM1
}

# start_program: the program, with the profile and the firmware loaded as the operator would.
# At a scale factor (QT_SCALE_FACTOR) the toolbar's buttons lie that much further out.
scale=1
start_program() {
    xd_spawn app "$XD_TMP/program.log" bash -c 'cd "$0" && exec "$1"' "$XD_TMP/work" "$program"
    # The loader may end with its session; from here on only the program must stay.
    XD_WATCH="$app:zorvan-program"
    xd_wait_window 60 '^Untitled - Zorvan Program$'
    main=$XD_WIN
    xd_click_for "$main" $((37 * scale)) $((36 * scale)) '^Open$'     # Choose MCU Module
    xd_pick_file "$profile"
    xd_keys_for "$main" ctrl+o '^Open$'
    xd_pick_file "$firmware"
    xd_wait 30 "the firmware's name in the title" _xd_title_is "$main" "$(basename "$firmware") - Zorvan Program"
    xd_focus "$main"
    xdo mousemove 0 0                       # no hover highlight, the status bar says "Ready"
}

stop_program() {
    xd_menu "$main" alt+f x
    XD_WATCH=
    xd_wait 30 "the program to end" eval '! xd_alive "$app"'
    xd_stop "$app"
    xd_stop "$loader"
    app='' loader=''
}

# frame_crop ID: the window with its title bar and border, as WxH+X+Y.
frame_crop() {
    local x y w h extents l r t b
    x=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $NF }')
    y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $NF }')
    w=$(xwininfo -id "$1" | awk '/Width:/ { print $NF }')
    h=$(xwininfo -id "$1" | awk '/Height:/ { print $NF }')
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r l r t b <<<"$extents"
    echo "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))"
}

# grow: the window taller, as an operator makes it, so that the banner and the panel both show.
grow() {
    xdo windowmove "$main" 400 40
    xdo windowsize "$main" 600 600
    xd_wait 30 "the window to grow" eval '[ "$(xwininfo -id "$main" | awk "/Height:/ { print \$NF }")" -ge 600 ]'
}

# bar_fraction PPM: how much of the progress bar is filled (per cent), from its two colours.
bar_fraction() {
    /usr/bin/convert "$1" -depth 8 -format %c histogram:info:- | awk '
        /#191970/ { done += $1 } /#808A87/ { rest += $1 }
        END { if (done + rest == 0) print -1; else printf "%d\n", 100 * done / (done + rest) }'
}

_half_way() {
    timeout 30 import -silent -window root -crop "$crop" +repage -strip "ppm:$XD_TMP/progress.ppm" || return 1
    local pc
    pc=$(bar_fraction "$XD_TMP/progress.ppm")
    [ "$pc" -ge 45 ] && [ "$pc" -le 60 ]
}

# 1. The ready wait: the loader never answers the flash command.
start_loader silent.log --silent
start_program
crop=$(frame_crop "$main")
xd_log "main window at $crop"
xd_settled_shot "$XD_TMP/main-window.png" "$crop"
xd_menu "$main" alt+m p                     # MCU -> Ports...
xd_wait_window 30 '^Ports$'
ports=$XD_WIN
xd_settled_shot "$XD_TMP/ports-dialog.png" "$(frame_crop "$ports")"
xd_keys "$ports" Escape
xd_wait 30 "the Ports dialog to close" xd_none '^Ports$'
xd_focus "$main"
xd_click_for "$main" 196 36 '^Waiting for ready\.\.\.$'    # Send
wait_dialog=$XD_WIN
# A few polls, so that the count shows; the text changes twice a second, so one picture.
sleep 1.8
xd_shot "$XD_TMP/waiting-for-ready.png" "$crop"
# The wait runs out: the box says why and what to check, then the banner stays.
xd_wait_window 30 '^Zorvan Program$'
xd_settled_shot "$XD_TMP/time-out-detail.png" "$(frame_crop "$XD_WIN")"
xd_keys "$XD_WIN" Return
xd_wait 30 "the message box to close" xd_none '^Zorvan Program$'
xd_wait 30 "the ready wait to close" xd_none '^Waiting for ready\.\.\.$'
xd_focus "$main"
grow
xdo mousemove 0 0
xd_settled_shot "$XD_TMP/result-silent.png" "$(frame_crop "$main")"
stop_program

# 2. The transfer, slowed down so that the dialog stays long enough.
start_loader slow.log --wire-time --flash-delay-ms 150
start_program
crop=$(frame_crop "$main")
xd_click_for "$main" 196 36 '^Program progress\.\.\.$'     # Send
xd_wait 120 "the progress bar half-way" _half_way
/usr/bin/convert "$XD_TMP/progress.ppm" -strip "$XD_TMP/program-progress.png"
xd_wait_window 180 '^Zorvan Program$'
xd_keys "$XD_WIN" Return
xd_wait 30 "the message box to close" xd_none '^Zorvan Program$'
xd_focus "$main"
grow
xdo mousemove 0 0
xd_settled_shot "$XD_TMP/result-passed.png" "$(frame_crop "$main")"
stop_program

# 2b. A Stop in the middle of the transfer: no box, the banner says what the unit holds.
start_loader stop.log --wire-time --flash-delay-ms 150
start_program
grow
crop=$(frame_crop "$main")
xd_click_for "$main" 196 36 '^Program progress\.\.\.$'     # Send
progress=$XD_WIN
sleep 2
xd_keys "$progress" Escape                  # asks first, No the default
xd_wait_window 30 '^Zorvan Program$'
xd_keys "$XD_WIN" alt+y
xd_wait 30 "the progress dialog to close" xd_none '^Program progress\.\.\.$'
xd_focus "$main"
xdo mousemove 0 0
xd_settled_shot "$XD_TMP/result-stopped.png" "$crop"
stop_program

# 3. A run the loader refuses: the panel keeps it; then the pointer rests on the map's records.
start_loader refused.log --refuse 5:3 --loop --fault-sessions 1
start_program
# Taller, as an operator makes it, so that the last run and the map show beside the findings.
grow
crop=$(frame_crop "$main")
xd_click_for "$main" 196 36 '^Zorvan Program$'             # Send, until "Receive Error !"
xd_keys "$XD_WIN" Return
xd_wait 30 "the message box to close" xd_none '^Zorvan Program$'
xd_focus "$main"
xdo mousemove 0 0
xd_settled_shot "$XD_TMP/last-run-failed.png" "$crop"
# The map's data lane: the first line of its colour in a column left of the legend's swatches.
lane_y=$(/usr/bin/convert "$XD_TMP/last-run-failed.png" -crop "1x2000+90+0" txt:- |
    awk -F'[,:]' '/#0072B2/ && y == "" { y = $2 } END { print y }')
[ -n "$lane_y" ] || xd_fail "no data lane found in the map"
IFS=+ read -r _ crop_x crop_y <<<"$crop"
xdo mousemove $((crop_x + 90)) $((crop_y + lane_y + 4))
sleep 1.5                                   # the tooltip's delay
xd_shot "$XD_TMP/map-tooltip.png" "$crop"
xdo mousemove 0 0
sleep 0.5                                   # the tooltip gone before the menu opens
xd_menu "$main" alt+f d                     # File -> Findings...
xd_wait_window 30 '^Findings$'
xd_settled_shot "$XD_TMP/findings-dialog.png" "$(frame_crop "$XD_WIN")"
xd_keys "$XD_WIN" Escape
xd_wait 30 "the findings to close" xd_none '^Findings$'
stop_program

# 4. The run log: a run in which the loader refuses one record once, then takes it again.
start_loader resend.log --refuse 5:1
start_program
xdo windowmove "$main" 120 20
xdo windowsize "$main" 760 700
xd_wait 30 "the window to grow" eval '[ "$(xwininfo -id "$main" | awk "/Height:/ { print \$NF }")" -ge 700 ]'
crop=$(frame_crop "$main")
xd_click_for "$main" 196 36 '^Zorvan Program$'             # Send, until "Programming successfully !"
xd_keys "$XD_WIN" Return
xd_wait 30 "the message box to close" xd_none '^Zorvan Program$'
xd_keys "$main" F8                          # View > Run Log
xdo mousemove 0 0
xd_settled_shot "$XD_TMP/run-log.png" "$crop"
stop_program

# 5. Operator mode: the system settings (a folder of their own standing for /etc/xdg) trust the
# release key; the engineer's signed job has programmed two units; the window opens it.
mkdir -p "$XD_TMP/xdg/Local AppWizard-Generated Applications"
"$cli" job create --profile "$profile" --firmware "$firmware" --name UPS-3K --revision 2.4 \
    --quantity 500 --out "$XD_TMP/ups3k-2.4.zjob" >"$XD_TMP/job.log"
"$cli" job keygen --out "$XD_TMP/release.key" >"$XD_TMP/release.pub"
"$cli" job sign --key "$XD_TMP/release.key" "$XD_TMP/ups3k-2.4.zjob" >>"$XD_TMP/job.log"
printf '[Production]\nOperatorMode=true\nTrustedKeys=%s\n' "$(sed -n 2p "$XD_TMP/release.pub")" \
    >"$XD_TMP/xdg/Local AppWizard-Generated Applications/Zorvan Program.conf"
export XDG_CONFIG_DIRS=$XD_TMP/xdg
start_loader operator.log --loop
for unit in 1 2; do
    "$cli" send --job "$XD_TMP/ups3k-2.4.zjob" --out "$XD_TMP/work" --port "$ZORVAN_COM1" >>"$XD_TMP/job.log" 2>&1
done
xd_spawn app "$XD_TMP/program.log" bash -c 'cd "$0" && exec "$1" "$2"' "$XD_TMP/work" "$program" \
    "$XD_TMP/ups3k-2.4.zjob"
XD_WATCH="$app:zorvan-program"
xd_wait_window 60 "^$(basename "$firmware" | sed 's/\./\\./g') - Zorvan Program\$"
main=$XD_WIN
grow
xd_focus "$main"
xdo mousemove 0 0
xd_settled_shot "$XD_TMP/operator-mode.png" "$(frame_crop "$main")"
stop_program
unset XDG_CONFIG_DIRS

# 6. A small screen at a scale factor of 2, with settings of its own: the window opens there
# for the first time.
xd_stop "$wm"
wm=''
xd_stop_x
mkdir -p "$XD_TMP/config2/openbox"
cp "$XD_TMP/config/openbox/rc.xml" "$XD_TMP/config2/openbox/rc.xml"
export XDG_CONFIG_HOME=$XD_TMP/config2
xd_start_x 1280x800x24
xd_spawn wm "$XD_TMP/openbox2.log" openbox
xd_wait 30 "the window manager" eval 'xdo get_num_desktops >/dev/null 2>&1'
export QT_SCALE_FACTOR=2
scale=2
start_loader scaled.log
start_program
# Once the window manager has framed it, the window keeps itself on the screen.
sleep 1
xd_settled_shot "$XD_TMP/window-scale-2.png" 1280x800+0+0
frame=$(frame_crop "$main")
IFS=x+ read -r fw fh fx fy <<<"$frame"
xd_log "window at scale 2: $frame"
[ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le 1280 ] && [ $((fy + fh)) -le 800 ] ||
    xd_fail "the window at scale 2 is not wholly on the screen: $frame"
stop_program
unset QT_SCALE_FACTOR

for shot in main-window ports-dialog waiting-for-ready program-progress last-run-failed map-tooltip \
    time-out-detail result-silent result-passed result-stopped findings-dialog run-log operator-mode window-scale-2; do
    mv "$XD_TMP/$shot.png" "$root/docs/$shot.png"
    echo "docs/$shot.png"
done
