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
  bmp-top-down-4000x3000    an honest top-down BMP of 36 MB (noise)

With --inputs FOLDER it writes hostile inputs of the other readers instead, each named
READER--WHAT so the bench knows what reads it:
  document--chain-60000.ole      an embedded document whose directory is a 60,000-long sibling chain
  document--nested-60000.ole     the same as 60,000 storages nested (7.7 MB each)
  document--chain-512.ole        the deepest chain still read
  import--attributes-300000.xml  Moodle XML, one element with 300,000 attributes
  import--doctype.xml            Moodle XML behind a document type with an internal subset
  import--utf16-5000.gift        5,000 GIFT questions in UTF-16 with its byte-order mark
  import--nul-5000.gift          5,000 GIFT questions with NUL bytes in their texts
  import--title-200000.gift      a GIFT title of 200,000 characters
  results--glued-100000          Results.jsonl: 100,000 records, every two glued on one line
  results--format-names-100000   Results.jsonl: 100,000 names full of format characters and formulas"""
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


def directory_only(n, nested):
    """A compound file of a root and n entries without data, linked as one chain of right siblings
    or as storages nested n deep; FAT sectors past the header's 109 go into DIFAT sectors."""
    entries = n + 1
    dir_sectors = -(-entries // 4)
    n_fat = 1
    while True:
        n_difat = -(-(n_fat - 109) // 127) if n_fat > 109 else 0
        if n_fat * 128 >= n_fat + n_difat + dir_sectors:
            break
        n_fat += 1
    none, end = 0xFFFFFFFF, 0xFFFFFFFE
    fat = [0xFFFFFFFD] * n_fat + [0xFFFFFFFC] * n_difat
    first_dir = len(fat)
    fat += [first_dir + i + 1 for i in range(dir_sectors - 1)] + [end]
    fat += [none] * (n_fat * 128 - len(fat))
    header = bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
    header += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIIII", 0, n_fat, first_dir, 0, 4096, end, 0,
                          n_fat if n_difat else end, n_difat)
    header += struct.pack("<109I", *([i for i in range(min(n_fat, 109))] + [none] * (109 - min(n_fat, 109))))
    out = bytearray(header) + struct.pack("<%dI" % len(fat), *fat)
    for d in range(n_difat):
        ids = [109 + d * 127 + k for k in range(127)]
        out += struct.pack("<127I", *[i if i < n_fat else none for i in ids])
        out += struct.pack("<I", n_fat + d + 1 if d + 1 < n_difat else end)
    for i in range(dir_sectors * 4):
        name = ("Root Entry" if i == 0 else "E%d" % i).encode("utf-16-le") + b"\0\0"
        kind = 0 if i >= entries else 5 if i == 0 else 1 if nested and i < n else 2
        child = i + 1 if (nested and i < n) or (not nested and i == 0 and n) else none
        right = i + 1 if not nested and 0 < i < n else none
        if i >= entries:
            name, child, right = b"", none, none
        out += name.ljust(64, b"\0") + struct.pack("<HBBIII", len(name), kind, 1, none, right, child)
        out += b"\0" * 36 + struct.pack("<IQ", end, 0)
    return b"BDOC" + struct.pack("<II", 1, len(out)) + bytes(out)


def record(i, name):
    return ('{"format":1,"id":"%032x","test":"T","package":"t.exe","host":"pc","name":"%s","other_caption":"C",'
            '"other":"7","started":"2026-12-01T09:00:00+03:00","finished":"2026-12-01T09:05:00+03:00",'
            '"duration_s":300,"points":%d,"max_points":5,"interrupted":false,"timed_out":false,"questions":[]}'
            % (i, name, i % 6))


def inputs(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "document--chain-60000.ole": directory_only(60000, False),
        "document--nested-60000.ole": directory_only(60000, True),
        "document--chain-512.ole": directory_only(512, False),
    }
    tf = ('<question type="truefalse"><questiontext><text>Q</text></questiontext>'
          '<answer fraction="100"><text>true</text></answer><answer fraction="0"><text>false</text></answer></question>')
    attrs = "".join(' a%d=""' % i for i in range(300000))
    files["import--attributes-300000.xml"] = ('<?xml version="1.0"?>\n<quiz>' + tf + '\n<question type="truefalse"'
                                              + attrs + '/></quiz>\n').encode()
    files["import--doctype.xml"] = ('<?xml version="1.0"?>\n<!DOCTYPE quiz [ <!ENTITY yes "Да>"> ]>\n<quiz>'
                                    + tf * 1000 + '</quiz>\n').encode()
    gift = "".join("::Вопрос %d:: Сколько будет %d+1? {=%d ~0 ~1}\r\n\r\n" % (i, i, i + 1) for i in range(5000))
    files["import--utf16-5000.gift"] = b"\xff\xfe" + gift.encode("utf-16-le")
    files["import--nul-5000.gift"] = gift.replace("Сколько", "Ско\0лько").replace("~0", "~0\0").encode()
    files["import--title-200000.gift"] = ("::" + "x" * 200000 + ":: Эссе {}\n\n" + gift[:2000]).encode()
    os.makedirs(os.path.join(folder, "results--glued-100000"), exist_ok=True)
    os.makedirs(os.path.join(folder, "results--format-names-100000"), exist_ok=True)
    glued = "".join(record(i, "Иванов") + ("\n" if i % 2 else "") for i in range(100000))
    files["results--glued-100000/Results.jsonl"] = glued.encode()
    names = ["\\u202e" + "вонавИ", "\\t=1+1", "\\ufeff=HYPERLINK(\\\"x\\\")", "\\u00a0@SUM(A1)", "\\uff1d2"]
    files["results--format-names-100000/Results.jsonl"] = "".join(
        record(i, names[i % len(names)]) + "\n" for i in range(100000)).encode()
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if sys.argv[1] == "--pictures":
        pictures(sys.argv[2])
    elif sys.argv[1] == "--inputs":
        inputs(sys.argv[2])
    else:
        main(sys.argv[1])
