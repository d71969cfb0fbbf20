#!/bin/sh
# info.sh PROGRAM SIMULATOR VERSION: each answers --help and --version on standard output with
# exit status 0, and writes nothing else (no window, no "tmp" files, nothing on standard error).
set -u
program=$1 sim=$2 version=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
check() { # NAME EXPECTED-IN-FIRST-LINE COMMAND...
  name=$1 want=$2
  shift 2
  env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$@" >out 2>err
  rc=$?
  first=$(head -n 1 out)
  if [ "$rc" -ne 0 ]; then echo "FAIL $name: exit status $rc"; failed=1; fi
  case "$first" in *"$want"*) ;; *) echo "FAIL $name: first line \"$first\" lacks \"$want\""; failed=1 ;; esac
  if [ -s err ]; then echo "FAIL $name: standard error:"; cat err; failed=1; fi
}
check "program --help" "Usage: zorvan-program" "$program" --help
check "program --version" "zorvan-program $version (build $version-" "$program" --version
grep -q '^Copyright (C) ' out || { echo "FAIL program --version: no copyright line"; failed=1; }
check "simulator --help" "Usage: zorvan-loader-sim" "$sim" --help
check "simulator --version" "zorvan-loader-sim $version (build $version-" "$sim" --version
left=$(ls -A | grep -v -e '^out$' -e '^err$')
if [ -n "$left" ]; then echo "FAIL: files left behind: $left"; failed=1; fi
[ "$failed" -eq 0 ] && echo "all passed"
exit "$failed"
