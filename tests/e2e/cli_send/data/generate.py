#!/usr/bin/env python3
"""Writes the small firmware files of the send tests: each holds application data, data in
the loader region and the vector record at the loader mark, with deterministic bytes."""

import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def srec(kind, address, data):
    width = 3 if kind == "S2" else 2
    body = [len(data) + width + 1] + list(address.to_bytes(width, "big")) + list(data)
    check = (~sum(body)) & 0xFF
    return kind + "".join(f"{b:02X}" for b in body) + f"{check:02X}"


def firmware(name, kind, ranges, line=16):
    lines = [srec("S0", 0, b"zorvan")]
    for start, end in ranges:
        for a in range(start, end, line):
            n = min(line, end - a)
            lines.append(srec(kind, a, bytes(((a + i) * 7 + 3) & 0xFF for i in range(n))))
    lines.append("S9030000FC" if kind == "S1" else "S804000000FB")
    (HERE / name).write_text("\n".join(lines) + "\n")


# 16-bit, 16-byte records: application, loader region 0xFC00.., vectors 0xFFC0.., mark 0xFFF0.
firmware("fw16.s19", "S1", [(0xE000, 0xE050), (0xFC00, 0xFC20), (0xFFC0, 0xFFD0), (0xFFF0, 0x10000)])
# The same without the record at the loader mark: the image is never ready.
firmware("fw16-nomark.s19", "S1", [(0xE000, 0xE050), (0xFC00, 0xFC20)])
# The fault matrix's image: two application records and the mark, so slow rows stay short.
firmware("fw16-tiny.s19", "S1", [(0xE000, 0xE020), (0xFFF0, 0x10000)])
# 24-bit, 32-byte records.
firmware("fw24.s19", "S2", [(0x10000, 0x10080), (0x3F000, 0x3F040), (0x3FFE0, 0x40000)])
# 16-bit, 128-byte records: application, loader page 0xFB, mark 0xFF80.
firmware("fw128.s19", "S1", [(0xE000, 0xE100), (0xFB00, 0xFB80), (0xFF80, 0x10000)])
