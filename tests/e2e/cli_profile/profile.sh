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
File Type Error!" ] || fail "incomplete profile: messages"
grep -qx 'valid=false' "$dir/out" || fail "incomplete profile: valid"

"$cli" profile "$dir/none.m08" >/dev/null 2>&1
[ $? -eq 4 ] || fail "unreadable profile: exit status"

"$cli" profile >/dev/null 2>&1
[ $? -eq 2 ] || fail "no file: usage"
"$cli" profile a.m08 b.m08 >/dev/null 2>&1
[ $? -eq 2 ] || fail "two files: usage"
echo ok
