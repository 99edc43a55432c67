#!/usr/bin/env python3
"""Writes the seed corpus of embedded_document_fuzzer: small embedded-document files built with
the compound-file writer of demo/make_media.py (a tiny DIB, a metafile picture, a class name
only, a registered format).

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


SEEDS = {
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
