#!/bin/sh
# Rebuilds the generated demo firmware files of this folder with srec_cat (Debian package
# srecord). The real firmware files here are kept as their authors wrote them.
set -eu
cd "$(dirname "$0")"

# 24-bit demo for ups-24bit-r32.m08: application code from 0x010000, a table that starts
# inside a flash page (so the image gets a page filler for it), the record at the loader
# mark 0x03FE00 and the vector record 0x03FFE0, as S2 lines of 32 data bytes.
srec_cat \
    -generate 0x010000 0x012400 -repeat-data 0x9D 0x45 0x80 0x00 0xCD 0x01 0x20 0xA6 0x3F 0xB7 0x1C 0x81 \
    -generate 0x014040 0x014100 -repeat-string 'ZV-3000 demo table ' \
    -generate 0x03FE00 0x03FE20 -repeat-string 'ZV-3000 APP OK  ' \
    -generate 0x03FFE0 0x040000 -repeat-data 0x01 0x00 0x00 0x00 \
    -header 'ZV-3000 demo firmware' -execution-start-address 0x010000 \
    -o demo-24bit.s19 -Motorola -Address_Length=3 -Output_Block_Size=32

# The same firmware as a linker that puts the vector lines first would write it: a record
# above the loader mark comes before the mark record, which the converter reports.
{
    grep '^S0' demo-24bit.s19
    grep '^S2..03FF[E-F]' demo-24bit.s19
    grep '^S2' demo-24bit.s19 | grep -v '^S2..03FF[E-F]'
    grep -v '^S[02]' demo-24bit.s19
} > demo-24bit-mark-error.s19
