#!/usr/bin/env python3
"""Differential check of two builds of `zorvan-cli convert`.

Runs a reference build and a candidate build on the same firmware files and profiles and
compares everything a conversion leaves: exit status (which tells whether the image is
ready), the messages on standard error, "tmp.txt" and "tmp.bin" (or their absence); and what
`check --json` says of the same file under the same profile: its exit status and every line
it prints (messages, each finding with its kind, line, address and text, the count).

The inputs: the sample files given with --samples, mutations of them, and random S-record
files with damaged lines, digits that are not hexadecimal, mixed case, repeated addresses,
windows that come back, lines longer than a record, 16- and 24-bit layouts, under profiles
with 16-, 32- and 128-byte records.

    bench/convert_diff.py REFERENCE_CLI CANDIDATE_CLI [--samples FILE...] [--count N] [--seed S]

Prints the number of inputs compared and every difference; exits 1 when there is one.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HEX = "0123456789ABCDEF"


def profile_text(rng):
    size = rng.choice([16, 32, 128])
    wide = size != 128 and rng.random() < 0.5
    if wide:
        head, tail = 0x010000, rng.choice([0x03FFF0, 0x1FFFF0, 0xFFFFF0])
        mark = rng.choice([0x020000, 0x03FE00, 0x010000 + rng.randrange(0, 0x30000, 16)])
    else:
        head, tail = rng.choice([0x0000, 0x4000, 0xDC00]), 0xFFF0
        mark = rng.choice([0xFA80, 0xF000, 0x8000, head + rng.randrange(0, 0x2000, 16)])
    page = rng.choice([0, 64, 128, 512, 0x1000])
    iapstart = min(tail, mark + rng.choice([0x80, 0x400, 0x1000]))
    # The loader region stays inside the address width: a profile is not valid otherwise.
    iapend = min(tail, iapstart + 0x100)
    return (f"[DEVICE]\nMODEL=diff\nINTERFACE=COM1\nFLASHCMD=X#\nRAWDATASIZE={size}\n"
            f"ROMHEAD={head}\nROMTAIL={tail}\nIAPMARK={mark}\nIAPSTART={iapstart}\n"
            f"IAPEND={iapend}\nINTSTART={tail - 0x70}\nINTEND={tail}\nPAGESIZE={page}\n"), wide


def hexbyte(v):
    return HEX[(v >> 4) & 15] + HEX[v & 15]


def record(rtype, address, address_bytes, data_hex, rng):
    count = address_bytes + len(data_hex) // 2 + 1
    body = hexbyte(count) + "".join(hexbyte(address >> (8 * i)) for i in reversed(range(address_bytes))) + data_hex
    total = sum(int(body[i:i + 2], 16) for i in range(0, len(body), 2) if all(c in HEX for c in body[i:i + 2]))
    return rtype + body + hexbyte(~total & 0xFF)


def random_data(rng, n):
    data = "".join(hexbyte(rng.randrange(256)) for _ in range(n))
    style = rng.random()
    if style < 0.15:
        data = data.lower()
    elif style < 0.22:
        data = "".join(c.lower() if rng.random() < 0.5 else c for c in data)
    if rng.random() < 0.08 and data:
        i = rng.randrange(len(data))
        data = data[:i] + rng.choice("GZz -xg") + data[i + 1:]
    return data


def random_firmware(rng, wide):
    address_bytes = 3 if wide else 2
    top = 0xFFFFFF if wide else 0xFFFF
    lines = []
    if rng.random() < 0.3:
        lines.append(record("S0", 0, 2, "48454C4C4F", rng))
    address = rng.randrange(0, top // 2) & ~rng.choice([0, 0xF, 0xFF])
    starts = []
    for _ in range(rng.randrange(1, 120)):
        r = rng.random()
        if r < 0.55:
            pass  # the next line follows on
        elif r < 0.7 and starts:
            address = rng.choice(starts) + rng.randrange(-8, 40)  # a window comes back
        elif r < 0.8:
            address += rng.randrange(1, 300)  # a hole
        else:
            address = rng.randrange(0, top)
        address = max(0, min(address, top - 1))
        n = rng.choice([0, 1, 3, 8, 16, 16, 16, 32, 34, 40])
        n = min(n, top - address + 1)
        rtype = rng.choice(["S1", "S2", "S3"]) if rng.random() < 0.2 else ("S2" if wide else "S1")
        lines.append(record(rtype, address, address_bytes, random_data(rng, n), rng))
        starts.append(address)
        address += n
    if rng.random() < 0.15:
        lines.insert(rng.randrange(len(lines) + 1), record("S5", len(lines), 2, "", rng))
    if rng.random() < 0.7:
        lines.append("S804000000FB" if wide else "S9030000FC")
    return lines


def mutate(rng, lines):
    lines = list(lines)
    for _ in range(rng.randrange(1, 4)):
        if not lines:
            break
        i = rng.randrange(len(lines))
        kind = rng.random()
        line = lines[i]
        if kind < 0.25 and len(line) > 4:
            lines[i] = line[:rng.randrange(2, len(line))]  # cut short
        elif kind < 0.45 and len(line) > 2:
            j = rng.randrange(2, len(line))
            lines[i] = line[:j] + rng.choice("0123456789ABCDEFabcdefGz") + line[j + 1:]
        elif kind < 0.6:
            lines.insert(rng.randrange(len(lines) + 1), line)  # repeated
        elif kind < 0.75 and len(lines) > 1:
            j = rng.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
        elif kind < 0.85:
            lines.insert(rng.randrange(len(lines) + 1), rng.choice(["", " S1", "s1048001FF7A", "S9"]))
        else:
            del lines[i]
    return lines


def join(rng, lines):
    end = "\r\n" if rng.random() < 0.3 else "\n"
    text = end.join(lines)
    return text + (end if rng.random() < 0.85 else "")


def run(cli, profile, firmware, cwd):
    out = os.path.join(cwd, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    p = subprocess.run([cli, "convert", "--profile", profile, "--out", "out", firmware], cwd=cwd,
                       capture_output=True, timeout=120)
    files = {}
    for name in ("tmp.txt", "tmp.bin"):
        path = os.path.join(out, name)
        files[name] = open(path, "rb").read() if os.path.exists(path) else None
    c = subprocess.run([cli, "check", "--profile", profile, "--json", firmware], cwd=cwd,
                       capture_output=True, timeout=120)
    return p.returncode, p.stderr, files, (c.returncode, c.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("reference")
    ap.add_argument("candidate")
    ap.add_argument("--samples", nargs="*", default=[])
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="zorvan-diff-")
    ref_dir, new_dir = os.path.join(work, "ref"), os.path.join(work, "new")
    os.makedirs(ref_dir)
    os.makedirs(new_dir)
    samples = []
    for path in args.samples:
        with open(path, encoding="latin-1", newline="") as f:
            samples.append(f.read().splitlines())

    def cases():
        for lines in samples:
            for _ in range(6):
                yield profile_text(rng)[0], join(rng, lines)
        for i in range(args.count):
            profile, wide = profile_text(rng)
            if samples and i % 3 == 0:
                lines = mutate(rng, rng.choice(samples))
            else:
                lines = random_firmware(rng, wide)
                if rng.random() < 0.4:
                    lines = mutate(rng, lines)
            yield profile, join(rng, lines)

    compared = differing = 0
    outcomes = {}
    for n, (profile, firmware) in enumerate(cases()):
        profile_path = os.path.join(work, "p.m08")
        firmware_path = os.path.join(work, "fw.s19")
        with open(profile_path, "w") as f:
            f.write(profile)
        with open(firmware_path, "w", encoding="latin-1", newline="") as f:
            f.write(firmware)
        a = run(args.reference, profile_path, firmware_path, ref_dir)
        b = run(args.candidate, profile_path, firmware_path, new_dir)
        compared += 1
        outcome = ("image ready" if a[0] == 0 else f"exit {a[0]}") + (", files written" if a[2]["tmp.bin"] else "")
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if a != b:
            differing += 1
            keep = os.path.join(work, f"diff-{n}")
            os.makedirs(keep)
            shutil.copy(profile_path, keep)
            shutil.copy(firmware_path, keep)
            what = [k for k, x, y in (("status", a[0], b[0]), ("messages", a[1], b[1]),
                                      ("tmp.txt", a[2]["tmp.txt"], b[2]["tmp.txt"]),
                                      ("tmp.bin", a[2]["tmp.bin"], b[2]["tmp.bin"]),
                                      ("check status", a[3][0], b[3][0]),
                                      ("check findings", a[3][1], b[3][1])) if x != y]
            print(f"input {n}: {', '.join(what)} differ; kept in {keep}")
    print(f"{compared} inputs compared, {differing} differ; reference outcomes: "
          + "; ".join(f"{k}: {v}" for k, v in sorted(outcomes.items())))
    if not differing:
        shutil.rmtree(work)
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
