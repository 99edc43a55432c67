#!/usr/bin/env python3
"""Writes hostile test packages into a folder, for quizpack_unpack_bench.sh:
  records-2000-one-stream   2,000 directory records sharing one entry's bytes
  fake-end-records-4MiB     4 MiB of forged end records, one every 22 bytes
  names-64KiB-patterns-32KiB  64 KiB entry names, INDEX.SYS lines of 32 KiB wildcard patterns
  info-declares-4GiB        INFO.SYS declaring 4 GiB for a few bytes of deflate data
  question-16.7MB-x300      the largest question file, listed 300 times in INDEX.SYS
Entries are encrypted with the archive password as the authoring tool does.
With --pictures FOLDER it writes instead test sources (test.json and media/) of one question each
whose attachment is a hostile picture, for `quizpack build` and `quizrun --check`:
  jpeg-baseline-65500, jpeg-progressive-65500  frame headers of 162 bytes
  jpeg-scans-20000          a 2048 x 2048 progressive JPEG of 20,000 scans (240 KB)
  bmp-rle8-8192             an 8192 x 8192 run-length BMP of 1 KB
  bmp-top-down-4000x3000    an honest top-down BMP of 36 MB (noise)"""
import os, struct, sys, zlib

LOCAL, CENTRAL, END = 0x19ABCDEF, 0x01234567, 0x1FAACCEE
PASSWORD = b"DontTellMe"

CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


def encrypt(data, crc):
    k = [0x12345678, 0x23456789, 0x34567890]

    def update(b):
        k[0] = CRC_TABLE[(k[0] ^ b) & 0xFF] ^ (k[0] >> 8)
        k[1] = ((k[1] + (k[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k[2] = CRC_TABLE[(k[2] ^ (k[1] >> 24)) & 0xFF] ^ (k[2] >> 8)

    for b in PASSWORD:
        update(b)
    out = bytearray()
    for p in os.urandom(11) + bytes([crc >> 24]) + data:
        t = (k[2] | 2) & 0xFFFF
        out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(p)
    return bytes(out)


def entry(name, plain, declared=None):
    """(name, local record bytes without offset fixups, central fields)"""
    crc = zlib.crc32(plain)
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    data = encrypt(c.compress(plain) + c.flush(), crc)
    usize = len(plain) if declared is None else declared
    fields = struct.pack("<HHHHHIII", 20, 0x0005, 8, 0, 0x21, crc, len(data), usize)
    local = struct.pack("<I", LOCAL) + fields + struct.pack("<HH", len(name), 0) + name + data
    return name, local, fields


def archive(entries, records=None, tail=b""):
    """entries: list of entry(); records: central records (name, fields, offset), default one each."""
    body, offsets = b"", []
    for name, local, fields in entries:
        offsets.append(len(body))
        body += local
    if records is None:
        records = [(e[0], e[2], off) for e, off in zip(entries, offsets)]
    cd = b""
    for name, fields, off in records:
        cd += struct.pack("<IH", CENTRAL, 20) + fields + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0x20, off) + name
    end = struct.pack("<IHHHHIIH", END, 0, 0, len(records) & 0xFFFF, len(records) & 0xFFFF, len(cd), len(body), 0)
    return body + cd + (tail if tail else end)


def package(arch):
    settings = bytes(4 + 1 + 12 + 2 + 4 + 4 + 2 + 4 + 2 + 8)
    block = struct.pack(">I", len(arch)) + arch + settings
    return b"MZ runner image" + block + struct.pack(">I", len(block)) + b"QR"


def text(n):
    # Two letters at random: about 8:1 under deflate, like real text, so no ratio cap refuses it.
    return bytes(b"ab"[b & 1] for b in os.urandom(n))


def question(text_len, variants):
    q = struct.pack(">HbHBBBBHH", text_len, 1, 0, 0, variants, 0, 0, 0, 0) + b"NONONONO.NON" + text(text_len)
    for _ in range(variants):
        q += struct.pack(">HbBBHH", text_len, 1, 0, 0, 0, 0) + b"NONONONO.NON" + text(text_len)
    return q


def main(folder):
    os.makedirs(folder, exist_ok=True)
    info = entry(b"INFO.SYS", b"[MAIN]\r\nPackLevel=6\r\nLastQuest=-1\r\n")
    small_q = entry(b"Q1.QST", question(10, 2))
    index1 = entry(b"INDEX.SYS", b"Q1.QST\r\n")
    out = {}

    blob = entry(b"A0000.BIN", os.urandom(1 << 20))
    records = [(index1[0], index1[2], 0)]
    base = archive([index1, info, small_q, blob])
    offsets, pos = [], 0
    for e in [index1, info, small_q, blob]:
        offsets.append(pos)
        pos += len(e[1])
    records = [(e[0], e[2], o) for e, o in zip([index1, info, small_q], offsets[:3])]
    records += [(b"A%04d.BIN" % i, blob[2], offsets[3]) for i in range(2000)]
    out["records-2000-one-stream"] = archive([index1, info, small_q, blob], records)

    good = archive([index1, info, small_q])
    cd_offset = len(index1[1]) + len(info[1]) + len(small_q[1])
    fake = struct.pack("<IHHHHIIH", END, 0, 0, 0xFFFF, 0xFFFF, 64 << 20, cd_offset, 0)
    out["fake-end-records-4MiB"] = good[: len(good) - 22] + fake * ((4 << 20) // 22)

    long_names = [entry(b"N" * 65531 + b".JP" + bytes([0x30 + i]), b"x") for i in range(8)]
    patterns = entry(b"INDEX.SYS", (b"*a" * 16384 + b"\r\n") * 16)
    out["names-64KiB-patterns-32KiB"] = archive([patterns, info] + long_names)

    out["info-declares-4GiB"] = archive([index1, entry(b"INFO.SYS", bytes(4096), 0xFFFFFFFF), small_q])

    biggest = entry(b"Q1.QST", question(65535, 255))
    out["question-16.7MB-x300"] = archive([entry(b"INDEX.SYS", b"Q1.QST\r\n" * 300), info, biggest])

    for name, arch in out.items():
        with open(os.path.join(folder, name + ".qrb"), "wb") as f:
            f.write(package(arch))


def pictures(folder):
    import json
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz"))
    import make_picture_seeds as seeds
    top_down = bytearray(seeds.bmp_top_down([[0x336699] * 4000]))
    row = top_down[54:]
    top_down[2:6] = struct.pack("<I", 54 + len(row) * 3000)
    top_down[22:26] = struct.pack("<i", -3000)
    top_down[34:38] = struct.pack("<I", len(row) * 3000)
    cases = {
        "jpeg-baseline-65500": ("BOMB0001.JPG", seeds.header_bomb(False)),
        "jpeg-progressive-65500": ("BOMB0001.JPG", seeds.header_bomb(True)),
        "jpeg-scans-20000": ("BOMB0001.JPG", seeds.scan_bomb(2048, 2048, 20000)),
        "bmp-rle8-8192": ("BOMB0001.BMP", seeds.bmp_rle_bomb(8192, 8192)),
        # noise, so that the archive's ratio check sees an ordinary photo-sized entry
        "bmp-top-down-4000x3000": ("BIG00001.BMP", bytes(top_down[:54]) + os.urandom(len(row) * 3000)),
    }
    for name, (stored, data) in cases.items():
        src = os.path.join(folder, name)
        os.makedirs(os.path.join(src, "media"), exist_ok=True)
        with open(os.path.join(src, "media", stored), "wb") as f:
            f.write(data)
        test = {"name": name, "settings": {"PasswordSuffix": "x"},
                "questions": [{"AnswerMode": 0, "Text": "q", "AttachFile": stored,
                               "AttachInfo": {"Width": 200, "Height": 100, "FitMode": 2},
                               "Answers": [{"Value": 1, "Text": "a"}, {"Value": 0, "Text": "b"}]}],
                "attachments": {stored: "media/" + stored}}
        with open(os.path.join(src, "test.json"), "w") as f:
            json.dump(test, f)


if __name__ == "__main__":
    if sys.argv[1] == "--pictures":
        pictures(sys.argv[2])
    else:
        main(sys.argv[1])
