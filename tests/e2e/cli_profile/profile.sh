#!/bin/sh
# zorvan-cli profile: messages on standard error, one field a line on standard output, and
# the exit status that says whether the profile is complete.
set -u
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$dir/good.m08" <<'P'
[device]
MODEL = ZV-3000 tower
interface = COM3
FLASHCMD=ABC#9
RAWDATASIZE=32
ROMHEAD=56335
ROMTAIL=131071
IAPMARK=64128
IAPSTART=64512
IAPEND=65008
INTSTART=65504
INTEND=65520
PROGRAMBDRATE=4800
PAGESIZE=128
P
ZORVAN_COM3=/dev/zv-test-port "$cli" profile "$dir/good.m08" >"$dir/out" 2>"$dir/err"
[ $? -eq 0 ] || fail "complete profile: exit status"
[ ! -s "$dir/err" ] || fail "complete profile: messages"
expected='MODEL=ZV-3000 tower
FLASHCMD=ABC#9
RAWDATASIZE=32
ROMHEAD=0x00DC00
ROMTAIL=0x01FFF0
IAPMARK=0x00FA80
IAPSTART=0x00FC00
IAPEND=0x00FDF0
INTSTART=0x00FFE0
INTEND=0x00FFF0
PAGESIZE=128
commandBaud=2400
programBaud=4800
commPort=3
loaderProtect=true
valid=true
device=/dev/zv-test-port'
[ "$(cat "$dir/out")" = "$expected" ] || { diff "$dir/out" - <<E
$expected
E
fail "complete profile: fields"; }

# Control characters in a profile's texts (an escape sequence, a carriage return) are shown,
# never sent to the terminal as they are.
sed -e 's/^MODEL = .*/MODEL = ZV\x1b]0;owned\x07\r3000/' -e 's/^FLASHCMD=.*/FLASHCMD=AB\x1b[2J#/' \
    "$dir/good.m08" >"$dir/escape.m08"
"$cli" profile "$dir/escape.m08" >"$dir/out" 2>"$dir/err"
[ $? -eq 0 ] || fail "escape profile: exit status"
grep -qx 'MODEL=ZV\\x1B\]0;owned\\x07\\x0D3000' "$dir/out" || fail "escape profile: MODEL $(cat -v "$dir/out")"
grep -qx 'FLASHCMD=AB\\x1B\[2J#' "$dir/out" || fail "escape profile: FLASHCMD $(cat -v "$dir/out")"
! grep -q "$(printf '\033')" "$dir/out" || fail "escape profile: an escape character reached the output"

printf '[OTHER]\nPAGESIZE=1\n' >"$dir/bad.m08"
"$cli" profile "$dir/bad.m08" >"$dir/out" 2>"$dir/err"
[ $? -eq 4 ] || fail "incomplete profile: exit status"
[ "$(cat "$dir/err")" = "Interface Input Error!
INTERFACE in the [DEVICE] section names no port (COM1 to COM4); COM0 will be used.
File Type Error!
Missing or zero in the [DEVICE] section: RAWDATASIZE, PAGESIZE, ROMHEAD, ROMTAIL, IAPSTART, IAPEND, INTSTART, INTEND. Choose the profile made for this model, or complete these keys." ] || fail "incomplete profile: messages $(cat "$dir/err")"
grep -qx 'valid=false' "$dir/out" || fail "incomplete profile: valid"
! grep -q '^problem=' "$dir/out" || fail "incomplete profile: a missing key is no problem= line"

# The good profile with one line replaced: KEY=VALUE.
edit() { sed "s/^$1=.*/$1=$2/" "$dir/good.m08" >"$dir/edit.m08"; }

# Not valid, with the reason under "File Type Error!" and on a problem= line.
while IFS='|' read -r key value reason; do
    edit "$key" "$value"
    "$cli" profile "$dir/edit.m08" >"$dir/out" 2>"$dir/err"
    [ $? -eq 4 ] || fail "$key=$value: exit status"
    [ "$(head -1 "$dir/err")" = "File Type Error!" ] || fail "$key=$value: message $(cat "$dir/err")"
    sed -n 2p "$dir/err" | grep -qF "$reason. " || fail "$key=$value: detail $(cat "$dir/err")"
    grep -qxF "problem=$reason" "$dir/out" || fail "$key=$value: problem line $(cat "$dir/out")"
    grep -qx 'valid=false' "$dir/out" || fail "$key=$value: valid"
done <<'T'
ROMHEAD|131072|ROMHEAD 0x020000 lies above ROMTAIL 0x01FFF0
IAPEND|64496|IAPSTART 0x00FC00 lies above IAPEND 0x00FBF0
INTSTART|65536|INTSTART 0x010000 lies above INTEND 0x00FFF0
ROMHEAD|4295023616|ROMHEAD 4295023616 does not fit 32 bits
PAGESIZE|-128|PAGESIZE "-128" carries a sign
T
# In a 16-bit profile the loader region must lie at or below 0xFFFF.
sed -e 's/^ROMTAIL=.*/ROMTAIL=65520/' -e 's/^IAPSTART=.*/IAPSTART=4294967295/' "$dir/good.m08" >"$dir/edit.m08"
"$cli" profile "$dir/edit.m08" >"$dir/out" 2>"$dir/err"
[ $? -eq 4 ] || fail "IAPSTART above 0xFFFF: exit status"
grep -qxF 'problem=IAPSTART 0xFFFFF0 lies above 0xFFFF, the top of the 16-bit addresses that ROMTAIL 0x00FFF0 selects' \
    "$dir/out" || fail "IAPSTART above 0xFFFF: $(cat "$dir/out")"

# Read as the reader always reads them, valid, with a warning= line and no message.
while IFS='|' read -r key value field warning; do
    edit "$key" "$value"
    "$cli" profile "$dir/edit.m08" >"$dir/out" 2>"$dir/err"
    [ $? -eq 0 ] || fail "$key=$value: exit status"
    [ ! -s "$dir/err" ] || fail "$key=$value: messages $(cat "$dir/err")"
    grep -qxF "$field" "$dir/out" || fail "$key=$value: $field $(cat "$dir/out")"
    grep -qxF "warning=$warning" "$dir/out" || fail "$key=$value: warning $(cat "$dir/out")"
done <<'T'
ROMHEAD|56320abc|ROMHEAD=0x00DC00|ROMHEAD "56320abc" is read as 56320: what follows the digits is ignored
PROGRAMBDRATE|115200|programBaud=2400|PROGRAMBDRATE 115200 is not 1200, 2400, 4800 or 9600: 2400 is used
T
{ cat "$dir/good.m08"; echo "IAPSTART=65008"; } >"$dir/edit.m08"
"$cli" profile "$dir/edit.m08" >"$dir/out" 2>"$dir/err"
[ $? -eq 0 ] || fail "key given twice: exit status"
grep -qx 'IAPSTART=0x00FC00' "$dir/out" || fail "key given twice: the first value"
grep -qxF 'warning=IAPSTART is given again on line 15: the first value, on line 9, is used' "$dir/out" ||
    fail "key given twice: warning $(cat "$dir/out")"

"$cli" profile "$dir/none.m08" >/dev/null 2>&1
[ $? -eq 4 ] || fail "unreadable profile: exit status"

"$cli" profile >/dev/null 2>&1
[ $? -eq 2 ] || fail "no file: usage"
"$cli" profile a.m08 b.m08 >/dev/null 2>&1
[ $? -eq 2 ] || fail "two files: usage"
echo ok
