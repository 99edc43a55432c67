#!/usr/bin/env python3
"""Writes the seed corpus of embedded_document_fuzzer: small embedded-document files built with
the compound-file writer of demo/make_media.py (a tiny DIB, a metafile picture, a class name
only, a registered format), and directory trees of many entries (deep chains, nested storages, a
balanced tree).

    python3 tests/fuzz/make_embedded_document_seeds.py
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "demo"))
import make_media as mm  # noqa: E402

OUT = os.path.join(HERE, "corpus", "embedded_document_fuzzer")


def presentation(fmt, data, aspect=1, w=2540, h=1270):
    return (struct.pack("<IIIIiII", 0xFFFFFFFF, fmt, 4, aspect, -1, 0, 0)
            + struct.pack("<III", w, h, len(data)) + data)


def comp_obj(user_type, prog_id=b""):
    def ansi(s):
        return struct.pack("<I", len(s) + 1) + s + b"\0" if s else struct.pack("<I", 0)
    return (struct.pack("<II", 0xFFFE0001, 0x0A03) + struct.pack("<i", -1) + b"\0" * 16
            + ansi(user_type) + struct.pack("<I", 0) + ansi(prog_id) + struct.pack("<I", 0x71B239F4))


def bdoc(streams, aspect=1):
    cfb = mm.compound_file(streams)
    return b"BDOC" + struct.pack("<II", aspect, len(cfb)) + cfb


def tiny_dib():
    cv = mm.Canvas(3, 2, (255, 255, 255))
    cv.put(0, 0, (255, 0, 0))
    return mm.dib_bytes(cv)


def palette_dib():
    header = struct.pack("<IiiHHIIiiII", 40, 2, -2, 1, 8, 0, 8, 0, 0, 2, 0)
    return header + bytes([0, 0, 255, 0, 0, 255, 0, 0]) + bytes([0, 1, 0, 0, 1, 0, 0, 0])


def tiny_wmf():
    records = struct.pack("<IHhhhh", 7, 0x041B, 50, 100, 0, 0) + struct.pack("<IH", 3, 0)
    return struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(records)) // 2, 0, 7, 0) + records


def directory_only(n, shape):
    """A compound file of a root and n entries without data: "chain" links them as right
    siblings under the root, "nested" makes each a storage holding the next, "balanced" hangs
    them as a balanced tree of siblings. Its directory tree is as deep as the shape makes it."""
    entries = n + 1
    dir_sectors = -(-entries // 4)
    n_fat = 1
    while n_fat * 128 < n_fat + dir_sectors:
        n_fat += 1
    assert n_fat <= 109
    left = [mm.NOSTREAM] * entries
    right = [mm.NOSTREAM] * entries
    child = [mm.NOSTREAM] * entries
    if shape == "chain" and n:
        child[0] = 1
        for i in range(1, n):
            right[i] = i + 1
    elif shape == "nested":
        for i in range(n):
            child[i] = i + 1
    elif n:
        def hang(lo, hi):
            if lo >= hi:
                return mm.NOSTREAM
            mid = (lo + hi) // 2
            left[mid] = hang(lo, mid)
            right[mid] = hang(mid + 1, hi)
            return mid
        child[0] = hang(1, n + 1)
    fat = [mm.FATSECT] * n_fat + [n_fat + i + 1 for i in range(dir_sectors - 1)] + [mm.ENDOFCHAIN]
    fat += [mm.FREESECT] * (n_fat * 128 - len(fat))
    header = bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIIII", 0, n_fat, n_fat, 0, 4096, mm.ENDOFCHAIN, 0, mm.ENDOFCHAIN, 0)
    header += struct.pack("<109I", *(list(range(n_fat)) + [mm.FREESECT] * (109 - n_fat)))
    out = bytearray(header) + struct.pack("<%dI" % len(fat), *fat)
    for i in range(dir_sectors * 4):
        if i >= entries:
            out += mm.dir_entry("", 0, 0)
            continue
        kind = 5 if i == 0 else 1 if shape == "nested" and i < n else 2
        out += mm.dir_entry("Root Entry" if i == 0 else "E%d" % i, kind, 1, left[i], right[i], child[i],
                            start=mm.ENDOFCHAIN)
    return bytes(out)


def deep(n, shape):
    cfb = directory_only(n, shape)
    return b"BDOC" + struct.pack("<II", 1, len(cfb)) + cfb


SEEDS = {
    # Directory trees just past the depth bound (a longer one once ran libgsf's stack out), and a
    # balanced one well within it.
    "regression_deep_sibling_chain": deep(520, "chain"),
    "regression_deep_nested_storages": deep(520, "nested"),
    "balanced_siblings": deep(200, "balanced"),
    "dib24": bdoc([("\x02OlePres000", presentation(8, tiny_dib())),
                   ("\x01CompObj", comp_obj("Chart".encode()))]),
    "dib8_top_down": bdoc([("\x02OlePres000", presentation(8, palette_dib()))]),
    "metafile_picture": bdoc([("\x02OlePres000", presentation(3, tiny_wmf()))]),
    "icon_aspect": bdoc([("\x02OlePres000", presentation(8, tiny_dib(), 1)),
                         ("\x02OlePres001", presentation(14, b"\1" * 88, 4))], aspect=4),
    "class_name_only": bdoc([("\x01CompObj", comp_obj(b"", b"Paint.Picture")),
                             ("CONTENTS", b"x" * 100)]),
    "registered_format": bdoc([("\x02OlePres000", struct.pack("<I", 4) + b"Odd\0" + b"\0" * 40)]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(name, len(data))


if __name__ == "__main__":
    main()
