# Building blocks for driving the program's real windows on a private X server with xdotool.
# Sourced (bash) by demo_send.sh and by docs/screenshots.sh.
#
# On a bare X server nobody hands out the keyboard focus and there are no title bars: keys go
# to the window that xd_focus gave the focus to, and clicks are placed inside a window.
# Every wait polls with a limit, so a slow machine only makes a run longer, and a stuck one
# ends with a message, a screenshot (XD_FAIL_SHOT) and the cleanup of the caller's traps.

XD_POLL=0.2
XD_TMP=${XD_TMP:-}          # a folder of the caller's for the X server's files
XD_DEADLINE=                # SECONDS value after which every wait gives up
XD_WATCH=                   # "pid:name ..." (names without spaces): must stay alive while waiting
XD_FAIL_SHOT=${XD_FAIL_SHOT:-}
XD_WM=0                     # 1 while a window manager runs
XD_WIN=                     # the window the last xd_find or xd_wait_window found

xd_log() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }

# xdotool bounded in time: a call that waits on the server never hangs the run.
xdo() { timeout 20 xdotool "$@"; }

xd_set_deadline() { XD_DEADLINE=$((SECONDS + $1)); }

xd_list_windows() {
    local w
    for w in $(xdo search --onlyvisible --name '.' 2>/dev/null || true); do
        xd_log "  window $w \"$(xdo getwindowname "$w" 2>/dev/null || true)\""
    done
}

# xd_fail MESSAGE: says why, keeps what the screen showed, and ends the script.
xd_fail() {
    xd_log "FAILED: $*"
    if [ -n "${DISPLAY:-}" ] && [ -n "$XD_FAIL_SHOT" ]; then
        if timeout 20 import -silent -window root "$XD_FAIL_SHOT" 2>/dev/null; then
            xd_log "the screen at that moment: $XD_FAIL_SHOT"
        fi
        xd_log "windows shown:"
        xd_list_windows
    fi
    exit 1
}

# xd_alive PID: the process exists and has not ended (a zombie has ended).
xd_alive() {
    local stat
    stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ "${stat#Z}" = "$stat" ]
}

# xd_wait TIMEOUT WHAT COMMAND...: runs COMMAND until it succeeds.
xd_wait() {
    local timeout=$1 what=$2 end entry
    shift 2
    end=$((SECONDS + timeout))
    while :; do
        "$@" && return 0
        for entry in $XD_WATCH; do
            xd_alive "${entry%%:*}" || xd_fail "waiting for $what: ${entry#*:} ended"
        done
        [ "$SECONDS" -lt "$end" ] || xd_fail "waiting for $what: not within $timeout s"
        if [ -n "$XD_DEADLINE" ] && [ "$SECONDS" -ge "$XD_DEADLINE" ]; then
            xd_fail "waiting for $what: the run's time is up"
        fi
        sleep "$XD_POLL"
    done
}

# xd_try TIMEOUT COMMAND...: like xd_wait, but only answers whether COMMAND succeeded in time.
xd_try() {
    local end=$((SECONDS + $1))
    shift
    while :; do
        "$@" && return 0
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep "$XD_POLL"
    done
}

# xd_spawn VAR LOG COMMAND...: starts COMMAND in a session of its own, so that it and all it
# starts can be stopped together; its pid (also the process group) goes to VAR.
xd_spawn() {
    local var=$1 log=$2
    shift 2
    setsid "$@" >"$log" 2>&1 </dev/null &
    printf -v "$var" '%s' "$!"
}

_xd_group_alive() {
    ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}

# xd_stop PID: ends the process group PID (TERM, then KILL after 5 s) and reaps its leader.
xd_stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        _xd_group_alive "$pid" || break
        sleep 0.1
    done
    if _xd_group_alive "$pid"; then
        xd_log "process group $pid did not end on TERM; killing it"
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
}

# xd_group_left PID: lists what is still running in process group PID (nothing: status 1).
xd_group_left() {
    ps -e -o pgid=,stat=,pid=,args= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { print; found = 1 } END { exit !found }'
}

_xd_display_ready() { grep -qx '[0-9][0-9]*' "$XD_TMP/display" 2>/dev/null; }

# xd_start_x [WxHxDEPTH]: an X server on a display number it picks itself; sets DISPLAY and
# XD_XVFB. Qt is kept to X even where the caller's session is Wayland.
xd_start_x() {
    : >"$XD_TMP/display"
    setsid Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp \
        3>"$XD_TMP/display" >"$XD_TMP/xvfb.log" 2>&1 </dev/null &
    XD_XVFB=$!
    local saved=$XD_WATCH
    XD_WATCH="$XD_XVFB:Xvfb"
    xd_wait 60 "the X server" _xd_display_ready
    XD_WATCH=$saved
    DISPLAY=":$(cat "$XD_TMP/display")"
    export DISPLAY
    export QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    xd_log "X server on $DISPLAY"
}

xd_stop_x() {
    [ -n "${XD_XVFB:-}" ] || return 0
    xd_stop "$XD_XVFB"
    XD_XVFB=
}

# xd_find REGEX: the first shown window whose title matches goes to XD_WIN.
xd_find() {
    XD_WIN=$(xdo search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$XD_WIN" ]
}

# xd_none REGEX: no shown window's title matches.
xd_none() { ! xd_find "$1"; }

xd_wait_window() { xd_wait "$1" "the window \"$2\"" xd_find "$2"; }

# xd_title ID: the window's title.
xd_title() { xdo getwindowname "$1" 2>/dev/null || true; }

_xd_title_is() { [ "$(xd_title "$1")" = "$2" ]; }

# xd_focus ID: gives the window the keyboard focus (a window manager also raises it).
xd_focus() {
    if [ "$XD_WM" = 1 ]; then
        xdo windowactivate --sync "$1" >/dev/null 2>&1 || xdo windowfocus --sync "$1" >/dev/null 2>&1 || true
    else
        xdo windowfocus --sync "$1" >/dev/null 2>&1 || true
    fi
}

# xd_click ID X Y: a left click at (X, Y) inside the window.
xd_click() { xdo mousemove --window "$1" "$2" "$3" click 1; }

# xd_click_for ID X Y REGEX: clicks, and waits for a window whose title matches; clicks once
# more should none come (a click lost while the program was busy starting). A second click
# that arrives late finds the main window blocked by the modal window and does nothing.
xd_click_for() {
    xd_click "$1" "$2" "$3"
    xd_try 20 xd_find "$4" && return 0
    xd_log "nothing like \"$4\" after the click at ($2, $3); clicking again"
    xd_click "$1" "$2" "$3"
    xd_wait_window 60 "$4"
}

# xd_keys_for ID KEY REGEX: the same with a key.
xd_keys_for() {
    xd_keys "$1" "$2"
    xd_try 20 xd_find "$3" && return 0
    xd_log "nothing like \"$3\" after $2; pressing it again"
    xd_keys "$1" "$2"
    xd_wait_window 60 "$3"
}

# xd_keys ID KEY...: keys to the window, after giving it the focus.
xd_keys() {
    local w=$1
    shift
    xd_focus "$w"
    xdo key --delay 50 "$@"
}

_xd_shown_count() { { xdo search --onlyvisible --name '' 2>/dev/null || true; } | wc -l; }
_xd_shown_more() { [ "$(_xd_shown_count)" -gt "$1" ]; }

# xd_menu ID ALT_KEY ITEM_KEY: opens a menu of the window's menu bar by its Alt key, waits for
# the popup to show, and picks the item by its underlined letter.
xd_menu() {
    local w=$1 before
    before=$(_xd_shown_count)
    xd_keys "$w" "$2"
    xd_wait 15 "the menu popup" _xd_shown_more "$before"
    xdo key "$3"
}

# xd_pick_file PATH: answers Qt's own file dialog ("Open"): its file name field has the focus,
# and an absolute path there with Return picks the file. Return is pressed again when the
# dialog stays, as a completion popup may take the first one.
xd_pick_file() {
    local path=$1 try
    xd_wait_window 60 '^Open$'
    xd_focus "$XD_WIN"
    xdo type --delay 15 "$path"
    for try in 1 2 3; do
        xdo key Return
        xd_try 10 xd_none '^Open$' && return 0
        xd_log "the file dialog is still open (try $try)"
        xd_focus "$XD_WIN"
    done
    xd_fail "the file dialog did not take $path"
}

# xd_shot FILE [CROP]: the screen (or the WxH+X+Y part of it) as a PNG file.
xd_shot() {
    timeout 30 import -silent -window root ${2:+-crop "$2"} +repage -strip "$1"
}

_xd_settled() {
    timeout 30 import -silent -window root -crop "$1" +repage -strip "ppm:$XD_TMP/shot-now.ppm" || return 1
    if [ -f "$XD_TMP/shot-before.ppm" ] && cmp -s "$XD_TMP/shot-now.ppm" "$XD_TMP/shot-before.ppm"; then
        XD_SAME=$((XD_SAME + 1))
    else
        XD_SAME=0
        mv "$XD_TMP/shot-now.ppm" "$XD_TMP/shot-before.ppm"
    fi
    [ "$XD_SAME" -ge 3 ]
}

# xd_settled_shot FILE CROP: waits until the picture has come out the same in three captures
# after the first, about a second (windows and popups paint a while after they appear), then
# keeps it as PNG.
xd_settled_shot() {
    local file=$1 crop=$2 poll=$XD_POLL
    rm -f "$XD_TMP/shot-before.ppm" "$XD_TMP/shot-now.ppm"
    XD_SAME=0
    XD_POLL=0.3
    xd_wait 30 "the screen to settle" _xd_settled "$crop"
    XD_POLL=$poll
    /usr/bin/convert "$XD_TMP/shot-now.ppm" -strip "$file"
}
