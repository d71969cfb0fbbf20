#!/bin/sh
# zorvan-cli set-password reads the current password, then the new one, from standard input
# when it is not a terminal, and stores only the new one's hash.
set -eu
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export XDG_CONFIG_HOME="$home"
conf="$home/Local AppWizard-Generated Applications/Zorvan Program.conf"

printf 'PLUMBERHOUSEX\nopen sesame\n' | "$cli" set-password
grep -q 'pbkdf2-sha256' "$conf"
if grep -q 'open sesame' "$conf"; then echo "password stored as text" >&2; exit 1; fi

# An empty entry is refused and changes nothing.
before=$(cat "$conf")
if printf 'open sesame\n\n' | "$cli" set-password 2>/dev/null; then echo "empty password accepted" >&2; exit 1; fi
[ "$before" = "$(cat "$conf")" ]

# Extra arguments are a usage error.
set +e
"$cli" set-password extra </dev/null 2>/dev/null
rc=$?
set -e
[ "$rc" -eq 2 ]
echo ok
