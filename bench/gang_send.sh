#!/usr/bin/env bash
# Gang programming: times `zorvan-cli send` to one simulated device and to four at once with
# the same firmware, and prints the ratio (goal: four take at most 1.5 times one). The
# simulators pace every byte at the line's baud rate, as a real line would; --no-wire-time
# lets them answer at once, which measures the program's own cost per device instead.
#   bench/gang_send.sh ZORVAN_CLI ZORVAN_LOADER_SIM [--quick] [--no-wire-time]
set -euo pipefail
CLI=$1
SIM=$2
shift 2
QUICK=0
WIRE=(--wire-time)
for arg in "$@"; do
    case "$arg" in
    --quick) QUICK=1 ;;
    --no-wire-time) WIRE=() ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
    esac
done

WORK=$(mktemp -d)
SIMS=()
cleanup() {
    for pid in "${SIMS[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# 16-bit addresses, 16-byte records at 9600 baud; application data from 0xE000 and the record
# at the loader mark 0xFFF0.
cat > "$WORK/gang.m08" <<'PROFILE'
[DEVICE]
INTERFACE=COM1
FLASHCMD=ZVGANG#16
RAWDATASIZE=16
ROMHEAD=57344
ROMTAIL=65520
IAPMARK=65520
IAPSTART=64512
IAPEND=65008
INTSTART=65472
INTEND=65488
COMMUNICATEBDRATE=2400
PROGRAMBDRATE=9600
PAGESIZE=64
PROFILE
end=$((0xE000 + (QUICK ? 64 : 256) * 16))
python3 - "$WORK/gang.s19" "$end" <<'PY'
import sys
def srec(address, data):
    body = [len(data) + 3] + list(address.to_bytes(2, "big")) + list(data)
    return "S1" + "".join(f"{b:02X}" for b in body) + f"{(~sum(body)) & 0xFF:02X}"
lines = [srec(a, bytes(((a + i) * 13 + 5) & 0xFF for i in range(16))) for a in range(0xE000, int(sys.argv[2]), 16)]
lines.append(srec(0xFFF0, bytes(range(16))))
open(sys.argv[1], "w").write("\n".join(lines) + "\nS9030000FC\n")
PY

# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds one send to N fresh simulated devices takes; fails when a device was not programmed.
gang_seconds() {
    local n=$1
    local i path ports=() out="$WORK/out$1"
    rm -rf "$out" && mkdir -p "$out"
    SIMS=()
    for ((i = 0; i < n; i++)); do
        "$SIM" "${WIRE[@]}" --report "$out/report$i.txt" >"$out/sim$i" 2>/dev/null &
        SIMS+=("$!")
    done
    # Each simulator's first line names its pseudo-terminal.
    for ((i = 0; i < n; i++)); do
        path=
        for _ in $(seq 500); do
            path=$(head -n 1 "$out/sim$i")
            [ -n "$path" ] && break
            sleep 0.01
        done
        [ -n "$path" ] || { echo "simulator $i did not start" >&2; exit 1; }
        ports+=(--port "$path")
    done
    local t0 t1
    t0=$(date +%s%N)
    if ! "$CLI" send --profile "$WORK/gang.m08" --out "$out" "${ports[@]}" "$WORK/gang.s19" >"$out/log" 2>&1; then
        echo "send to $n devices failed:" >&2
        cat "$out/log" >&2
        exit 1
    fi
    t1=$(date +%s%N)
    for pid in "${SIMS[@]}"; do wait "$pid" 2>/dev/null || true; done
    for ((i = 0; i < n; i++)); do
        grep -qx "end yes" "$out/report$i.txt" || { echo "device $i was not programmed" >&2; exit 1; }
    done
    echo "scale=6; ($t1 - $t0) / 1000000000" | bc
}

runs=5
[ "$QUICK" = 1 ] && runs=3
one=() four=()
for ((r = 0; r < runs; r++)); do
    one+=("$(gang_seconds 1)")
    four+=("$(gang_seconds 4)")
done
o=$(printf '%s\n' "${one[@]}" | median)
f=$(printf '%s\n' "${four[@]}" | median)
records=$(( ($(stat -c %s "$WORK/out1/tmp.bin")) / 21 ))
pace="bytes paced at the line's baud rate"
[ ${#WIRE[@]} -eq 0 ] && pace="no wire time: answers at once"
echo "gang send: $records records at 9600 baud ($pace), median of $runs runs"
printf 'one device: %.3f s, four devices: %.3f s, ratio %.2f (goal: 1.5 or less)\n' "$o" "$f" "$(echo "$f / $o" | bc -l)"
