#!/usr/bin/env python3
"""Writes the hostile seeds of jpeg_fuzzer and bmp_fuzzer, byte by byte as
tests/present/hostile_pictures.h makes them: JPEG headers promising 65500 x 65500 pixels
(baseline and progressive), a small progressive JPEG of 600 scans, a CMYK frame header, an
8-bit run-length BMP of 8192 x 8192 in 1 KB, and a top-down 24-bit BMP.

    python3 tests/fuzz/make_picture_seeds.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def jpeg_tables():
    b = b"\xFF\xDB" + struct.pack(">H", 67) + b"\x00" + b"\x01" * 64
    b += b"\xFF\xC4" + struct.pack(">H", 2 + 2 * 18)
    for table_class in (0x00, 0x10):
        b += bytes([table_class, 1]) + b"\x00" * 15 + b"\x00"
    return b


def jpeg_frame(progressive, width, height, components):
    b = b"\xFF" + bytes([0xC2 if progressive else 0xC0]) + struct.pack(">HBHHB", 8 + 3 * components, 8, height,
                                                                       width, components)
    for c in range(1, components + 1):
        b += bytes([c, 0x11, 0])
    return b


def jpeg_scan(components, ss, se):
    b = b"\xFF\xDA" + struct.pack(">HB", 6 + 2 * components, components)
    for c in range(1, components + 1):
        b += bytes([c, 0])
    return b + bytes([ss, se, 0])


def header_bomb(progressive, width=65500, height=65500, components=3):
    return (b"\xFF\xD8" + jpeg_tables() + jpeg_frame(progressive, width, height, components) +
            jpeg_scan(components, 0, 0 if progressive else 63) + b"\x00" * 16 + b"\xFF\xD9")


def scan_bomb(width, height, scans):
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    b = b"\xFF\xD8" + jpeg_tables() + jpeg_frame(True, width, height, 1) + jpeg_scan(1, 0, 0)
    b += b"\x00" * ((blocks + 7) // 8)
    for _ in range(scans):
        b += jpeg_scan(1, 1, 63) + b"\x00\x00"
    return b + b"\xFF\xD9"


def bmp_rle_bomb(width, height, run_bytes=1024):
    bits = run_bytes + 2
    off = 14 + 40 + 8
    b = b"BM" + struct.pack("<IiI", off + bits, 0, off)
    b += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, bits, 0, 0, 2, 0)
    b += struct.pack("<II", 0, 0xFFFFFF)
    b += b"\xFF\x00" * (run_bytes // 2) + b"\x00\x01"
    return b


def bmp_top_down(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) // 4 * 4
    b = b"BM" + struct.pack("<IiI", 54 + stride * h, 0, 54)
    b += struct.pack("<IiiHHIIiiII", 40, w, -h, 1, 24, 0, stride * h, 3780, 3780, 0, 0)
    for row in rows:
        for c in row:
            b += bytes([c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF])
        b += b"\x00" * (stride - w * 3)
    return b


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    write("jpeg_fuzzer", "bomb_baseline_65500.jpg", header_bomb(False))
    write("jpeg_fuzzer", "bomb_progressive_65500.jpg", header_bomb(True))
    write("jpeg_fuzzer", "cmyk_header_16x16.jpg", header_bomb(False, 16, 16, 4))
    write("jpeg_fuzzer", "scans_600_64x64.jpg", scan_bomb(64, 64, 600))
    write("bmp_fuzzer", "bomb_rle8_8192.bmp", bmp_rle_bomb(8192, 8192))
    write("bmp_fuzzer", "rgb24_3x3_topdown.bmp",
          bmp_top_down([[0x0A141E, 0xC86432, 0x00FF00], [0x00FF00, 0x0A141E, 0xC86432], [0xFFFFFF, 0xFFFFFF, 0x0A141E]]))


if __name__ == "__main__":
    main()
