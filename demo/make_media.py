#!/usr/bin/env python3
"""Makes every media file of the demo test in demo/media/.

Everything is drawn here: pictures pixel by pixel or as metafile records, sounds from sine
tones, the video from frames drawn here. Two external tools are used only for lossy codecs:
ImageMagick `convert` (PPM -> JPEG) and `ffmpeg` (frames -> MPEG-1). The generated files are
committed, so a build never needs these tools.

    python3 demo/make_media.py          # rewrite demo/media/*
    python3 demo/make_media.py --check  # only re-read and check the files already there

The output is deterministic: fixed random seeds, no timestamps.
"""

import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
MEDIA = os.path.join(HERE, "media")


# --------------------------------------------------------------------------------------------
# Raster canvas

class Canvas:
    def __init__(self, w, h, color=(255, 255, 255)):
        self.w, self.h = w, h
        self.px = bytearray(bytes(color) * (w * h))

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def get(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.px[i:i + 3])

    def rect(self, x0, y0, x1, y1, c):
        """Fills [x0, x1) x [y0, y1)."""
        x0, x1 = max(0, x0), min(self.w, x1)
        row = bytes(c) * max(0, x1 - x0)
        for y in range(max(0, y0), min(self.h, y1)):
            i = (y * self.w + x0) * 3
            self.px[i:i + len(row)] = row

    def frame(self, x0, y0, x1, y1, c, t=1):
        self.rect(x0, y0, x1, y0 + t, c)
        self.rect(x0, y1 - t, x1, y1, c)
        self.rect(x0, y0, x0 + t, y1, c)
        self.rect(x1 - t, y0, x1, y1, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            dy = y + 0.5 - cy
            if dy * dy > r * r:
                continue
            dx = math.sqrt(r * r - dy * dy)
            x0 = int(math.ceil(cx - dx - 0.5))
            x1 = int(math.floor(cx + dx - 0.5))
            self.rect(x0, y, x1 + 1, y + 1, c)

    def ring(self, cx, cy, r, c, t=1.0):
        for y in range(int(cy - r - t) - 1, int(cy + r + t) + 2):
            for x in range(int(cx - r - t) - 1, int(cx + r + t) + 2):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if abs(d - r) <= t / 2:
                    self.put(x, y, c)

    def polygon(self, pts, c):
        ys = [p[1] for p in pts]
        n = len(pts)
        for y in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            sy = y + 0.5
            xs = []
            for i in range(n):
                (ax, ay), (bx, by) = pts[i], pts[(i + 1) % n]
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for k in range(0, len(xs) - 1, 2):
                x0 = int(math.ceil(xs[k] - 0.5))
                x1 = int(math.floor(xs[k + 1] - 0.5))
                self.rect(x0, y, x1 + 1, y + 1, c)

    def line(self, ax, ay, bx, by, c, t=1.0):
        x0, x1 = int(min(ax, bx) - t) - 1, int(max(ax, bx) + t) + 2
        y0, y1 = int(min(ay, by) - t) - 1, int(max(ay, by) + t) + 2
        vx, vy = bx - ax, by - ay
        ll = vx * vx + vy * vy or 1.0
        for y in range(y0, y1):
            for x in range(x0, x1):
                px, py = x + 0.5 - ax, y + 0.5 - ay
                k = max(0.0, min(1.0, (px * vx + py * vy) / ll))
                if math.hypot(px - k * vx, py - k * vy) <= t / 2:
                    self.put(x, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = FONT[ch]
            above = len(glyph) - 7
            for gy, row in enumerate(glyph, -above):
                for gx, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + gx * scale, y + gy * scale,
                                  x + (gx + 1) * scale, y + (gy + 1) * scale, c)
            x += 6 * scale

    def bgr_rows_bottom_up(self):
        """Pixel rows for a 24-bit DIB: bottom row first, BGR, each row padded to 4 bytes."""
        pad = (4 - self.w * 3 % 4) % 4
        out = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = self.px[y * self.w * 3:(y + 1) * self.w * 3]
            for x in range(self.w):
                r, g, b = row[x * 3:x * 3 + 3]
                out += bytes((b, g, r))
            out += b"\0" * pad
        return bytes(out)

    def ppm(self):
        return b"P6\n%d %d\n255\n" % (self.w, self.h) + bytes(self.px)


# A 5x7 pixel font with just the characters the demo pictures need; rows beyond seven are
# drawn above the line.
FONT = {
    " ": ["....."] * 7,
    "-": [".....", ".....", ".....", ".###.", ".....", ".....", "....."],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    "=": [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    "А": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "Б": ["#####", "#....", "#....", "####.", "#...#", "#...#", "####."],
    "В": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "Г": ["#####", "#....", "#....", "#....", "#....", "#....", "#...."],
    "И": ["#...#", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#"],
    "Й": ["#...#", ".###.", ".....",            # the breve, drawn above the line
          "#...#", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#"],
    "К": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "Л": ["..###", ".#..#", ".#..#", ".#..#", ".#..#", ".#..#", "#...#"],
    "М": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "О": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "Р": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "С": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "Т": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "У": ["#...#", "#...#", "#...#", ".####", "....#", "#...#", ".###."],
    "Ь": ["#....", "#....", "#....", "####.", "#...#", "#...#", "####."],
    "Э": [".###.", "#...#", "....#", "..###", "....#", "#...#", ".###."],
}


# --------------------------------------------------------------------------------------------
# BMP

def bmp_bytes(cv):
    pixels = cv.bgr_rows_bottom_up()
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return head + info + pixels


def draw_solar_system():
    """320x240: the Sun at the left edge, four orbits, the fourth planet red."""
    cv = Canvas(320, 240, (12, 16, 44))
    rnd = random.Random(1001)
    for _ in range(140):
        v = rnd.randint(120, 255)
        cv.put(rnd.randrange(320), rnd.randrange(240), (v, v, v))
    sx, sy = 0, 120
    orbits = [62, 100, 145, 200]
    for r in orbits:
        cv.ring(sx, sy, r, (90, 100, 140), 1.2)
    cv.disc(sx, sy, 48, (255, 150, 20))
    cv.disc(sx, sy, 40, (255, 210, 40))
    planets = [  # orbit, angle in degrees (0 = right, counter-clockwise), radius, colour
        (62, 35, 5, (170, 170, 170)),
        (100, -30, 8, (235, 205, 140)),
        (145, 20, 8, (60, 140, 255)),
        (200, -12, 7, (220, 50, 30)),
    ]
    for r, a, pr, col in planets:
        x = sx + r * math.cos(math.radians(a))
        y = sy - r * math.sin(math.radians(a))
        cv.disc(x, y, pr, col)
    # the Moon beside the Earth
    ex = sx + 145 * math.cos(math.radians(20))
    ey = sy - 145 * math.sin(math.radians(20))
    cv.disc(ex + 13, ey - 6, 2.5, (220, 220, 220))
    return cv


def draw_flag(kind):
    """48x32 flags with a thin grey border."""
    cv = Canvas(48, 32)
    white, blue, red = (255, 255, 255), (0, 57, 166), (213, 43, 30)
    if kind == "ru":
        stripes, vertical = [white, blue, red], False
    elif kind == "nl":
        stripes, vertical = [(174, 28, 40), white, (33, 70, 139)], False
    elif kind == "bg":
        stripes, vertical = [white, (0, 150, 110), (214, 38, 18)], False
    elif kind == "fr":
        stripes, vertical = [(0, 85, 164), white, (239, 65, 53)], True
    elif kind == "de":
        stripes, vertical = [(0, 0, 0), (221, 0, 0), (255, 206, 0)], False
    else:
        raise ValueError(kind)
    for i, c in enumerate(stripes):
        if vertical:
            cv.rect(i * 16, 0, (i + 1) * 16, 32, c)
        else:
            cv.rect(0, i * 32 // 3, 48, (i + 1) * 32 // 3 + (1 if i == 2 else 0), c)
    cv.frame(0, 0, 48, 32, (128, 128, 128))
    return cv


# --------------------------------------------------------------------------------------------
# JPEG (through a PPM and ImageMagick)

def draw_sunset():
    """320x240 photo-like picture: evening sky, the Sun low over a field, a house."""
    w, h, horizon = 320, 240, 168
    cv = Canvas(w, h)
    rnd = random.Random(2002)
    sun_x, sun_y = 246, 150
    for y in range(h):
        for x in range(w):
            if y < horizon:
                t = y / horizon
                r = 40 + 215 * t ** 1.6
                g = 70 + 120 * t ** 1.3
                b = 160 - 90 * t
                d = math.hypot(x - sun_x, y - sun_y)
                glow = max(0.0, 1.0 - d / 120.0) ** 2
                r, g, b = r + 60 * glow, g + 50 * glow, b + 10 * glow
            else:
                t = (y - horizon) / (h - horizon)
                r, g, b = 60 - 30 * t, 120 - 40 * t, 40 - 15 * t
                g += 10 * math.sin(x / 23.0 + 0.4 * math.sin(y / 5.0)) * math.sin(y / 4.0)
            n = rnd.randint(-5, 5)
            cv.put(x, y, tuple(max(0, min(255, int(v + n))) for v in (r, g, b)))
    # the Sun touching the horizon
    for y in range(int(sun_y - 20), horizon):
        for x in range(int(sun_x - 20), int(sun_x + 21)):
            if math.hypot(x + 0.5 - sun_x, y + 0.5 - sun_y) <= 19:
                cv.put(x, y, (255, 236, 150))
    # a house
    cv.rect(60, 118, 140, 176, (214, 190, 150))
    cv.polygon([(50, 120), (150, 120), (100, 80)], (170, 40, 30))
    cv.rect(112, 84, 124, 104, (120, 60, 50))          # chimney
    cv.rect(72, 138, 98, 160, (255, 226, 120))         # lit window
    cv.rect(84, 138, 86, 160, (90, 60, 40))
    cv.rect(72, 148, 98, 150, (90, 60, 40))
    cv.rect(110, 140, 128, 176, (100, 62, 36))         # door
    # two trees
    for tx in (200, 286):
        cv.rect(tx - 3, 150, tx + 3, 180, (80, 50, 30))
        cv.disc(tx, 140, 16, (30, 90, 40))
    return cv


def write_jpeg(cv, path):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.ppm")
        with open(src, "wb") as f:
            f.write(cv.ppm())
        subprocess.run(["convert", src, "-strip", "-sampling-factor", "2x2", "-quality", "85",
                        "JPEG:" + path], check=True)


def draw_sum():
    """160x80: the sum "2+2=?" in large digits; only ever stored cut off."""
    cv = Canvas(160, 80, (255, 255, 240))
    cv.frame(0, 0, 160, 80, (150, 150, 150))
    cv.text(20, 26, "2+2=?", (20, 20, 120), 4)
    return cv


def jpeg_segments(data):
    """[(marker, offset, total length)] of the marker segments before the scan data; the walk
    stops at SOS or where a segment runs past the end of the data."""
    assert data[:2] == b"\xff\xd8", "SOI"
    out, pos = [], 2
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker, length = data[pos + 1], struct.unpack_from(">H", data, pos + 2)[0]
        out.append((marker, pos, 2 + length))
        if marker == 0xDA or pos + 2 + length > len(data):
            break
        pos += 2 + length
    return out


def cut_jpeg(data):
    """A JPEG cut off in the middle of its first Huffman table: the size in the frame header
    is still readable, but no decoder gets as far as a single pixel."""
    segments = jpeg_segments(data)
    markers = [m for m, _, _ in segments]
    assert 0xC0 in markers and 0xC4 in markers and markers.index(0xC0) < markers.index(0xC4)
    _, pos, length = segments[markers.index(0xC4)]
    return data[:pos + length // 2]


def check_cut_jpeg(data):
    segments = jpeg_segments(data)
    markers = [m for m, _, _ in segments]
    assert 0xC0 in markers, "the frame header must survive the cut"
    assert 0xDA not in markers, "the cut must come before the scan"
    _, pos, length = segments[-1]
    assert pos + length > len(data), "the last segment must be cut short"
    sof = segments[markers.index(0xC0)][1]
    h, w = struct.unpack_from(">HH", data, sof + 5)
    return "JPEG %dx%d, cut off inside marker 0x%02X (damaged on purpose)" % (w, h, markers[-1])


# --------------------------------------------------------------------------------------------
# WMF (placeable Windows metafile)

class Wmf:
    def __init__(self):
        self.records = []
        self.slots = []      # object table: True while the index is taken
        self.max_objects = 0

    def rec(self, func, *words):
        params = b"".join(struct.pack("<h" if w < 0 else "<H", w) for w in words)
        self.records.append(struct.pack("<IH", 3 + len(params) // 2, func) + params)

    def rec_raw(self, func, params):
        assert len(params) % 2 == 0
        self.records.append(struct.pack("<IH", 3 + len(params) // 2, func) + params)

    def _take_slot(self):
        for i, used in enumerate(self.slots):
            if not used:
                self.slots[i] = True
                return i
        self.slots.append(True)
        self.max_objects = max(self.max_objects, len(self.slots))
        return len(self.slots) - 1

    def brush(self, color, style=0):            # META_CREATEBRUSHINDIRECT, LogBrush
        self.rec_raw(0x02FC, struct.pack("<H3BBH", style, *color, 0, 0))
        return self._take_slot()

    def pen(self, color, width, style=0):       # META_CREATEPENINDIRECT, LogPen
        self.rec_raw(0x02FA, struct.pack("<Hhh3BB", style, width, 0, *color, 0))
        return self._take_slot()

    def select(self, i):                        # META_SELECTOBJECT
        self.rec(0x012D, i)

    def delete(self, i):                        # META_DELETEOBJECT
        self.rec(0x01F0, i)
        self.slots[i] = False

    def rectangle(self, l, t, r, b):            # META_RECTANGLE: bottom, right, top, left
        self.rec(0x041B, b, r, t, l)

    def ellipse(self, l, t, r, b):              # META_ELLIPSE: bottom, right, top, left
        self.rec(0x0418, b, r, t, l)

    def polygon(self, pts):                     # META_POLYGON
        self.rec_raw(0x0324, struct.pack("<h", len(pts)) +
                     b"".join(struct.pack("<hh", x, y) for x, y in pts))

    def move_to(self, x, y):                    # META_MOVETO: y, x
        self.rec(0x0214, y, x)

    def line_to(self, x, y):                    # META_LINETO: y, x
        self.rec(0x0213, y, x)

    def data(self, width, height, inch=96):
        body = b"".join(self.records) + struct.pack("<IH", 3, 0)      # META_EOF
        max_record = max(len(r) for r in self.records) // 2
        header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2,
                             self.max_objects, max_record, 0)
        words = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, inch, 0)
        checksum = 0
        for (w,) in struct.iter_unpack("<H", words):
            checksum ^= w
        return words + struct.pack("<H", checksum) + header + body


def make_wmf():
    """A right triangle: legs blue, the hypotenuse red, a right-angle mark, vertex dots."""
    m = Wmf()
    m.rec(0x020B, 0, 0)            # META_SETWINDOWORG y, x
    m.rec(0x020C, 240, 320)        # META_SETWINDOWEXT y, x
    m.rec(0x0102, 1, 0)            # META_SETBKMODE TRANSPARENT
    b = m.brush((255, 250, 235))
    p = m.pen((160, 160, 160), 1)
    m.select(b); m.select(p)
    m.rectangle(0, 0, 320, 240)
    m.delete(b); m.delete(p)
    b = m.brush((255, 236, 160))
    p = m.pen((30, 70, 200), 5)
    m.select(b); m.select(p)
    m.polygon([(60, 200), (60, 40), (280, 200)])
    m.delete(b)
    b = m.brush((0, 0, 0), style=1)                 # BS_NULL: outline only
    m.select(b)
    m.rectangle(60, 178, 82, 200)
    m.delete(p)
    p = m.pen((220, 30, 30), 7)
    m.select(p)
    m.move_to(60, 40)
    m.line_to(280, 200)
    m.delete(b); m.delete(p)
    b = m.brush((20, 20, 20))
    p = m.pen((20, 20, 20), 1)
    m.select(b); m.select(p)
    for x, y in ((60, 200), (60, 40), (280, 200)):
        m.ellipse(x - 6, y - 6, x + 7, y + 7)
    m.delete(b); m.delete(p)
    return m.data(320, 240)


def check_wmf(data):
    """Walks the records; returns a short description or raises."""
    key, hwmf, l, t, r, b, inch, res, checksum = struct.unpack_from("<IHhhhhHIH", data, 0)
    assert key == 0x9AC6CDD7 and hwmf == 0 and res == 0
    x = 0
    for (w,) in struct.iter_unpack("<H", data[:20]):
        x ^= w
    assert x == checksum, "placeable header checksum"
    typ, hsize, ver, size, nobj, maxrec, nmem = struct.unpack_from("<HHHIHIH", data, 22)
    assert (typ, hsize, ver, nmem) == (1, 9, 0x0300, 0)
    assert size * 2 == len(data) - 22, "META_HEADER Size"
    pos, count, biggest, eof = 22 + 18, 0, 0, False
    while pos < len(data):
        rsize, func = struct.unpack_from("<IH", data, pos)
        assert rsize >= 3 and pos + rsize * 2 <= len(data), "record size at %d" % pos
        biggest = max(biggest, rsize)
        count += 1
        pos += rsize * 2
        if func == 0:
            eof = True
            break
    assert eof and pos == len(data), "META_EOF must end the file"
    assert biggest == maxrec, "MaxRecord"
    return "%d records, %d objects, bounds %dx%d at %d units/inch" % (count, nobj, r - l, b - t, inch)


# --------------------------------------------------------------------------------------------
# EMF

class Emf:
    def __init__(self):
        self.records = []
        self.handles = 0

    def rec(self, typ, payload=b""):
        assert len(payload) % 4 == 0
        self.records.append(struct.pack("<II", typ, 8 + len(payload)) + payload)

    def brush(self, color, style=0):            # EMR_CREATEBRUSHINDIRECT
        self.handles += 1
        self.rec(39, struct.pack("<II3BBI", self.handles, style, *color, 0, 0))
        return self.handles

    def pen(self, color, width):                # EMR_CREATEPEN
        self.handles += 1
        self.rec(38, struct.pack("<IIii3BB", self.handles, 0, width, 0, *color, 0))
        return self.handles

    def select(self, h):
        self.rec(37, struct.pack("<I", h))      # EMR_SELECTOBJECT

    def delete(self, h):
        self.rec(40, struct.pack("<I", h))      # EMR_DELETEOBJECT

    def rectangle(self, l, t, r, b):
        self.rec(43, struct.pack("<iiii", l, t, r, b))

    def ellipse(self, l, t, r, b):
        self.rec(42, struct.pack("<iiii", l, t, r, b))

    def polygon16(self, pts):
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.rec(86, struct.pack("<iiiiI", min(xs), min(ys), max(xs), max(ys), len(pts)) +
                 b"".join(struct.pack("<hh", x, y) for x, y in pts))

    def data(self, w, h):
        eof = struct.pack("<IIIII", 14, 20, 0, 16, 20)                  # EMR_EOF
        body = b"".join(self.records) + eof
        header_size = 108
        total = header_size + len(body)
        nrec = len(self.records) + 2
        frame = (0, 0, w * 2540 // 96, h * 2540 // 96)                  # .01 mm at 96 dpi
        header = struct.pack("<II", 1, header_size)
        header += struct.pack("<iiii", 0, 0, w - 1, h - 1)              # Bounds (device units)
        header += struct.pack("<iiii", *frame)                           # Frame
        header += struct.pack("<IIIIHHIII", 0x464D4520, 0x00010000, total, nrec,
                              self.handles + 1, 0, 0, 0, 0)
        header += struct.pack("<iiii", 1024, 768, 271, 203)              # Device, Millimeters
        header += struct.pack("<III", 0, 0, 0)                           # pixel format, OpenGL
        header += struct.pack("<ii", 270933, 203200)                     # Micrometers
        assert len(header) == header_size
        return header + body


def make_emf():
    """Five shapes: square, triangle, hexagon, circle, oval."""
    m = Emf()
    m.rec(17, struct.pack("<I", 1))      # EMR_SETMAPMODE MM_TEXT
    m.rec(18, struct.pack("<I", 1))      # EMR_SETBKMODE TRANSPARENT
    black = m.pen((40, 40, 40), 2)
    m.select(black)
    bg = m.brush((250, 250, 245))
    m.select(bg)
    m.rectangle(0, 0, 319, 239)
    shapes = [
        ("rect", (30, 25, 100, 95), (50, 110, 230)),
        ("poly", [(165, 25), (205, 95), (125, 95)], (40, 170, 70)),
        ("poly", [(255, 25), (285, 42), (285, 78), (255, 95), (225, 78), (225, 42)],
         (250, 150, 30)),
        ("ellipse", (55, 130, 135, 210), (220, 50, 50)),
        ("ellipse", (175, 140, 295, 200), (150, 70, 190)),
    ]
    for kind, geom, color in shapes:
        b = m.brush(color)
        m.select(b)
        if kind == "rect":
            m.rectangle(*geom)
        elif kind == "ellipse":
            m.ellipse(*geom)
        else:
            m.polygon16(geom)
        m.select(0x80000000 | 4)         # stock BLACK_BRUSH, so the brush is not selected
        m.delete(b)
    m.select(0x80000000 | 7)             # stock BLACK_PEN
    m.delete(black)
    m.delete(bg)
    return m.data(320, 240)


def check_emf(data):
    typ, size = struct.unpack_from("<II", data, 0)
    assert typ == 1 and size >= 88 and size % 4 == 0
    bounds = struct.unpack_from("<iiii", data, 8)
    sig, ver, nbytes, nrec, nhandles, res = struct.unpack_from("<IIIIHH", data, 40)
    assert sig == 0x464D4520 and ver == 0x00010000 and res == 0
    assert nbytes == len(data), "nBytes"
    pos, count, last = 0, 0, None
    max_handle = 0
    while pos < len(data):
        typ, size = struct.unpack_from("<II", data, pos)
        assert size >= 8 and size % 4 == 0 and pos + size <= len(data), "record at %d" % pos
        if typ in (37, 38, 39, 40):
            (ih,) = struct.unpack_from("<I", data, pos + 8)
            if not ih & 0x80000000:
                assert 0 < ih < nhandles, "object index %d" % ih
                max_handle = max(max_handle, ih)
        count += 1
        last = typ
        pos += size
    assert pos == len(data) and last == 14, "EMR_EOF must end the file"
    assert count == nrec, "nRecords"
    nPal, offPal, size_last = struct.unpack_from("<III", data, len(data) - 12)
    assert size_last == 20
    return "%d records, %d handles, bounds %s" % (count, nhandles, bounds)


# --------------------------------------------------------------------------------------------
# WAV

def tone_samples(freq, seconds, rate=22050, volume=0.45):
    n = int(seconds * rate)
    attack, release = int(0.01 * rate), int(0.06 * rate)
    out = []
    for i in range(n):
        env = min(1.0, i / attack, (n - i) / release)
        t = i / rate
        v = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        out.append(int(32767 * volume * env * v / 1.25))
    return out


def write_wav(path, samples, rate=22050):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))


def silence(seconds, rate=22050):
    return [0] * int(seconds * rate)


# --------------------------------------------------------------------------------------------
# MIDI (Standard MIDI File, format 0: one track)

TICKS = 480                 # ticks per quarter note
TEMPO = 500000              # microseconds per quarter note: 120 beats a minute


def vlq(n):
    """A variable-length quantity: seven bits a byte, most significant first."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi_bytes(notes, program=0, channel=0, velocity=96):
    """notes: [(key, quarters)]. Each note is released an eighth of a quarter before the next
    one starts, so every note is heard on its own. A program change picks the instrument;
    there are no text events."""
    track = bytearray()
    track += vlq(0) + b"\xff\x51\x03" + TEMPO.to_bytes(3, "big")        # set tempo
    track += vlq(0) + b"\xff\x58\x04" + bytes((4, 2, 24, 8))            # time signature 4/4
    track += vlq(0) + bytes((0xC0 | channel, program))
    gap, delta = TICKS // 8, 0
    for key, quarters in notes:
        length = round(quarters * TICKS)
        assert length > gap
        track += vlq(delta) + bytes((0x90 | channel, key, velocity))
        track += vlq(length - gap) + bytes((0x80 | channel, key, 64))
        delta = gap
    track += vlq(delta) + b"\xff\x2f\x00"                               # end of track
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
            + b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


def check_mid(data):
    """Walks every event of a format 0 file (running status included); returns a short
    description or raises."""
    assert data[:4] == b"MThd", "MThd"
    hlen, fmt, ntrks, division = struct.unpack_from(">IHHH", data, 4)
    assert hlen == 6 and fmt == 0 and ntrks == 1, "format 0 with one track"
    assert 0 < division < 0x8000, "ticks per quarter note"
    assert data[14:18] == b"MTrk", "MTrk"
    (tlen,) = struct.unpack_from(">I", data, 18)
    assert 22 + tlen == len(data), "track length"
    pos, end = 22, len(data)

    def read_vlq():
        nonlocal pos
        n = 0
        for _ in range(4):
            assert pos < end, "a number runs past the track"
            b = data[pos]
            pos += 1
            n = (n << 7) | (b & 0x7F)
            if not b & 0x80:
                return n
        raise AssertionError("a number longer than four bytes")

    status, ticks, tempo, seconds = None, 0, TEMPO, 0.0
    sounding, notes, ended = {}, 0, False
    while pos < end:
        assert not ended, "events after the end of the track"
        delta = read_vlq()
        ticks += delta
        seconds += delta * tempo / division / 1e6
        if data[pos] & 0x80:
            status = data[pos]
            pos += 1
        assert status is not None, "running status with no status before it"
        if status == 0xFF:
            typ = data[pos]
            pos += 1
            n = read_vlq()
            assert pos + n <= end, "a meta event runs past the track"
            if typ == 0x51:
                assert n == 3
                tempo = int.from_bytes(data[pos:pos + 3], "big")
            elif typ == 0x2F:
                assert n == 0
                ended = True
            pos += n
            status = None
        elif status in (0xF0, 0xF7):
            n = read_vlq()
            assert pos + n <= end, "a system exclusive event runs past the track"
            pos += n
            status = None
        else:
            kind = status & 0xF0
            size = 1 if kind in (0xC0, 0xD0) else 2
            assert pos + size <= end and all(b < 0x80 for b in data[pos:pos + size]), \
                "data bytes of a channel event"
            key = (status & 0x0F, data[pos])
            if kind == 0x90 and data[pos + 1] > 0:
                assert key not in sounding, "a note started twice"
                sounding[key] = ticks
                notes += 1
            elif kind == 0x80 or kind == 0x90:
                assert key in sounding, "a note released that was not sounding"
                del sounding[key]
            pos += size
    assert ended, "the track must end with an end-of-track event"
    assert not sounding, "notes still sounding at the end"
    return "SMF format 0, one track, %d ticks a quarter, %d notes, %.2f s" % (division, notes,
                                                                               seconds)

# --------------------------------------------------------------------------------------------
# MPEG-1 video

def draw_ball_frame(i, frames):
    cv = Canvas(160, 120, (150, 205, 250))
    cv.rect(0, 92, 160, 120, (70, 150, 60))
    cv.disc(130, 22, 10, (255, 225, 80))
    t = i / (frames - 1)
    x = 14 + t * 132
    y = 80 - abs(math.sin(t * math.pi * 3)) * 40
    cv.disc(x + 2, 93, 8 * (0.6 + 0.4 * (y / 80)), (50, 110, 45))     # shadow
    cv.disc(x, y, 11, (225, 40, 40))
    cv.disc(x - 4, y - 4, 3, (255, 170, 170))
    return cv


def write_mpeg(path, frames=50, fps=25):
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "image2pipe", "-c:v", "ppm",
           "-framerate", str(fps), "-i", "-", "-threads", "1",
           "-c:v", "mpeg1video", "-pix_fmt", "yuv420p", "-b:v", "300k", "-g", "12",
           "-flags", "+bitexact", "-fflags", "+bitexact", "-f", "mpeg", path]
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE)
    for i in range(frames):
        p.stdin.write(draw_ball_frame(i, frames).ppm())
    p.stdin.close()
    if p.wait() != 0:
        raise SystemExit("ffmpeg failed")


# --------------------------------------------------------------------------------------------
# Embedded document: "BDOC" header + compound file (version 3, 512-byte sectors)

SECTOR = 512
MINI = 64
CUTOFF = 4096
FREESECT, ENDOFCHAIN, FATSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF


def dir_entry(name, typ, color, left=NOSTREAM, right=NOSTREAM, child=NOSTREAM,
              start=0, size=0):
    if not name:
        return (b"\0" * 64 + struct.pack("<HBBIII", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) +
                b"\0" * 16 + b"\0" * 4 + b"\0" * 16 + struct.pack("<IQ", 0, 0))
    raw = name.encode("utf-16-le") + b"\0\0"
    assert len(raw) <= 64
    return (raw.ljust(64, b"\0") + struct.pack("<HBBIII", len(raw), typ, color, left, right, child)
            + b"\0" * 16          # CLSID
            + b"\0" * 4           # state bits
            + b"\0" * 16          # creation and modification time: none
            + struct.pack("<IQ", start, size))


def compound_file(streams):
    """streams: [(name, bytes)] under the root storage; at most 3 so one directory sector
    holds everything. Small streams go to the mini stream, as the format requires."""
    assert len(streams) <= 3
    small = [(n, d) for n, d in streams if len(d) < CUTOFF]
    large = [(n, d) for n, d in streams if len(d) >= CUTOFF]

    ministream = bytearray()
    minifat = []
    mini_start = {}
    for name, d in small:
        count = -(-len(d) // MINI)
        first = len(ministream) // MINI
        mini_start[name] = first
        minifat += [first + k + 1 for k in range(count - 1)] + [ENDOFCHAIN]
        ministream += d.ljust(count * MINI, b"\0")

    n_dir = 1
    n_minifat = -(-len(minifat) * 4 // SECTOR)
    n_ministream = -(-len(ministream) // SECTOR)
    n_large = [-(-len(d) // SECTOR) for _, d in large]
    rest = n_dir + n_minifat + n_ministream + sum(n_large)
    n_fat = 1
    while n_fat * (SECTOR // 4) < n_fat + rest:
        n_fat += 1
    assert n_fat <= 109

    fat = [FATSECT] * n_fat
    def chain(count):
        first = len(fat)
        fat.extend(first + k + 1 for k in range(count - 1))
        fat.append(ENDOFCHAIN)
        return first
    dir_start = chain(n_dir)
    minifat_start = chain(n_minifat) if n_minifat else ENDOFCHAIN
    ministream_start = chain(n_ministream) if n_ministream else ENDOFCHAIN
    large_start = {name: chain(n) for (name, _), n in zip(large, n_large)}
    fat += [FREESECT] * (n_fat * SECTOR // 4 - len(fat))

    # The children of the root in the directory's order: shorter names first, then by
    # upper-case name. A sorted list becomes a tree whose middle entry is its black root
    # and whose other entries hang as red leaves (at most three entries here).
    def key(n):
        return (len(n), n.upper())
    names = sorted((n for n, _ in streams), key=key)
    ids = {n: i + 1 for i, n in enumerate(names)}
    mid = len(names) // 2
    entries = [None] * 4
    entries[0] = dir_entry("Root Entry", 5, 1, child=ids[names[mid]] if names else NOSTREAM,
                           start=ministream_start, size=len(ministream))
    data_of = dict(streams)
    for i, n in enumerate(names):
        left = ids[names[i - 1]] if i == mid and i > 0 else NOSTREAM
        right = ids[names[i + 1]] if i == mid and i + 1 < len(names) else NOSTREAM
        start = mini_start[n] if n in mini_start else large_start[n]
        entries[ids[n]] = dir_entry(n, 2, 1 if i == mid else 0, left, right,
                                    start=start, size=len(data_of[n]))
    for i in range(4):
        if entries[i] is None:
            entries[i] = dir_entry("", 0, 0)

    header = bytearray()
    header += bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\0" * 6
    header += struct.pack("<IIIIIIIII", 0, n_fat, dir_start, 0, CUTOFF, minifat_start,
                          n_minifat, ENDOFCHAIN, 0)
    difat = list(range(n_fat)) + [FREESECT] * (109 - n_fat)
    header += struct.pack("<109I", *difat)
    assert len(header) == SECTOR

    out = bytearray(header)
    out += struct.pack("<%dI" % len(fat), *fat)
    out += b"".join(entries)
    if n_minifat:
        mf = minifat + [FREESECT] * (n_minifat * SECTOR // 4 - len(minifat))
        out += struct.pack("<%dI" % len(mf), *mf)
    out += bytes(ministream).ljust(n_ministream * SECTOR, b"\0")
    for (_, d), n in zip(large, n_large):
        out += d.ljust(n * SECTOR, b"\0")
    assert len(out) == SECTOR * (1 + len(fat) * 4 // SECTOR + rest)
    return bytes(out)


def read_compound_file(data):
    """An independent reader: follows the FAT and mini FAT chains; returns {name: bytes}."""
    assert data[:8] == bytes.fromhex("D0CF11E0A1B11AE1"), "signature"
    minor, major, order, sshift, mshift = struct.unpack_from("<HHHHH", data, 24)
    assert (major, order, sshift, mshift) == (3, 0xFFFE, 9, 6)
    (n_dirsec, n_fat, dir_start, _, cutoff, mf_start, n_mf, difat_start,
     n_difat) = struct.unpack_from("<IIIIIIIII", data, 40)
    assert n_dirsec == 0 and cutoff == CUTOFF and n_difat == 0 and difat_start == ENDOFCHAIN
    assert len(data) % SECTOR == 0
    difat = struct.unpack_from("<109I", data, 76)

    def sector(i):
        assert (i + 1) * SECTOR + SECTOR <= len(data), "sector %d past the end" % i
        return data[(i + 1) * SECTOR:(i + 2) * SECTOR]
    fat = []
    for i in difat[:n_fat]:
        fat += struct.unpack("<128I", sector(i))
    assert all(v == FREESECT for v in difat[n_fat:])
    for i in difat[:n_fat]:
        assert fat[i] == FATSECT

    def read_chain(start, table, get):
        out, seen, i = bytearray(), set(), start
        while i != ENDOFCHAIN:
            assert i not in seen and i < len(table), "bad chain"
            seen.add(i)
            out += get(i)
            i = table[i]
        return bytes(out)
    directory = read_chain(dir_start, fat, sector)
    minifat = list(struct.unpack("<%dI" % (n_mf * 128), read_chain(mf_start, fat, sector))) \
        if n_mf else []
    entries = []
    for k in range(len(directory) // 128):
        e = directory[k * 128:(k + 1) * 128]
        nlen, typ, color, left, right, child = struct.unpack_from("<HBBIII", e, 64)
        start, size = struct.unpack_from("<IQ", e, 116)
        name = e[:max(0, nlen - 2)].decode("utf-16-le")
        entries.append((name, typ, color, left, right, child, start, size))
    root = entries[0]
    assert root[1] == 5 and root[0] == "Root Entry"
    ministream = read_chain(root[6], fat, sector) if root[7] else b""
    assert len(ministream) >= root[7]

    streams = {}
    def walk(i, parent_name):
        if i == NOSTREAM:
            return
        name, typ, color, left, right, child, start, size = entries[i]
        walk(left, parent_name)
        if typ == 2:
            if size < cutoff:
                raw = read_chain(start, minifat,
                                 lambda j: ministream[j * MINI:(j + 1) * MINI])
            else:
                raw = read_chain(start, fat, sector)
            assert len(raw) >= size
            streams[name] = raw[:size]
        walk(right, parent_name)
    walk(root[5], "")
    return streams


def draw_chart():
    """320x200: four bars lettered А-Г with heights of mountains; the title asks a question."""
    cv = Canvas(320, 200, (255, 255, 255))
    cv.frame(0, 0, 320, 200, (150, 150, 150))
    cv.text(16, 10, "КАКОЙ СТОЛБИК - ЭЛЬБРУС?", (20, 20, 90), 2)
    base = 168
    bars = [("А", 4506, (60, 110, 220)), ("Б", 5642, (40, 160, 80)),
            ("В", 1895, (240, 150, 30)), ("Г", 5034, (150, 70, 190))]
    for k, (letter, height, color) in enumerate(bars):
        x = 24 + k * 74
        top = base - round(height / 5642 * 104)
        cv.rect(x, top, x + 50, base, color)
        cv.text(x + 2, top - 18, str(height), (30, 30, 30), 2)
        cv.text(x + 19, base + 6, letter, (30, 30, 30), 2)
    cv.rect(14, base, 306, base + 2, (60, 60, 60))
    return cv


def dib_bytes(cv):
    pixels = cv.bgr_rows_bottom_up()
    return struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, len(pixels),
                       3780, 3780, 0, 0) + pixels


def presentation_stream(cv):
    dib = dib_bytes(cv)
    himetric_w, himetric_h = cv.w * 2540 // 96, cv.h * 2540 // 96
    return (struct.pack("<II", 0xFFFFFFFF, 8)     # ClipboardFormatOrAnsiString: CF_DIB
            + struct.pack("<I", 4)                 # TargetDeviceSize: no target device
            + struct.pack("<IiII", 1, -1, 0, 0)    # Aspect content, Lindex, Advf, Reserved1
            + struct.pack("<III", himetric_w, himetric_h, len(dib))
            + dib)


def ansi_string(text):
    """A length-prefixed ANSI string: the length counts the terminating zero; empty is 0."""
    if not text:
        return struct.pack("<I", 0)
    raw = text.encode("cp1251") + b"\0"
    return struct.pack("<I", len(raw)) + raw


def compobj_stream(user_type, prog_id):
    """The "\1CompObj" stream: a 28-byte header, the display name of the object's class,
    no clipboard format, the program id. The optional Unicode copies are left out."""
    header = struct.pack("<II", 0xFFFE0001, 0x00000A03) + struct.pack("<I", 0xFFFFFFFF) + b"\0" * 16
    return header + ansi_string(user_type) + struct.pack("<I", 0) + ansi_string(prog_id)


def read_compobj(data):
    """Returns (display name, program id) of a "\1CompObj" stream; every length is checked."""
    pos = 28
    assert len(data) >= pos, "CompObj header"

    def ansi():
        nonlocal pos
        assert pos + 4 <= len(data), "a string length runs past the stream"
        (n,) = struct.unpack_from("<I", data, pos)
        pos += 4
        assert pos + n <= len(data), "a string runs past the stream"
        raw = data[pos:pos + n]
        pos += n
        assert n == 0 or raw[-1:] == b"\0", "a string without its terminating zero"
        return raw[:-1].decode("cp1251")
    user_type = ansi()
    assert pos + 4 <= len(data), "clipboard format"
    (marker,) = struct.unpack_from("<I", data, pos)
    pos += 4
    if marker in (0xFFFFFFFE, 0xFFFFFFFF):
        pos += 4
    elif marker:
        pos += marker
    assert pos <= len(data), "clipboard format runs past the stream"
    prog_id = ansi() if pos < len(data) else ""
    return user_type, prog_id


CHART_TEXT = ("Высота гор России, м\r\n"
              "А: Белуха 4506\r\nБ: Эльбрус 5642\r\nВ: Народная 1895\r\nГ: Казбек 5034\r\n")

# The document of the attachment window that has no picture of its own: only its class and
# its data. The question's text repeats the data.
TEMPERATURE_TEXT = ("Средняя температура января, °C\r\n"
                    "Москва\t-6\r\nЯкутск\t-38\r\nСочи\t6\r\nНорильск\t-27\r\n")


def bdoc(cfb, aspect=1):
    return b"BDOC" + struct.pack("<II", aspect, len(cfb)) + cfb


def make_ole(cv):
    return bdoc(compound_file([("\x02OlePres000", presentation_stream(cv)),
                               ("CONTENTS", CHART_TEXT.encode("cp1251"))]))


def make_flag_ole(cv):
    """A small picture object for a variant row: its class and a DIB presentation."""
    return bdoc(compound_file([("\x01CompObj", compobj_stream("Рисунок", "Demo.Picture.1")),
                               ("\x02OlePres000", presentation_stream(cv))]))


def make_fme():
    """An object with no presentation at all: the program can only name its class."""
    return bdoc(compound_file([("\x01CompObj", compobj_stream("Диаграмма", "Demo.Chart.1")),
                               ("CONTENTS", TEMPERATURE_TEXT.encode("cp1251"))]))


def check_document(data, cv=None):
    """Re-reads an embedded-document file; returns (description, DIB or None)."""
    assert data[:4] == b"BDOC"
    aspect, d = struct.unpack_from("<II", data, 4)
    assert aspect == 1 and d == len(data) - 12, "BDOC header"
    streams = read_compound_file(data[12:])
    assert set(streams) <= {"\x02OlePres000", "\x01CompObj", "CONTENTS"}, sorted(streams)
    parts = []
    if "\x01CompObj" in streams:
        user_type, prog_id = read_compobj(streams["\x01CompObj"])
        assert user_type, "CompObj names no class"
        parts.append("class %s (%s)" % (user_type, prog_id))
    dib = None
    if "\x02OlePres000" in streams:
        pres = streams["\x02OlePres000"]
        marker, fmt, tds, aspect, lindex, advf, res, w, h, size = struct.unpack_from(
            "<IIIIiIIIII", pres, 0)
        assert (marker, fmt, tds, aspect, lindex) == (0xFFFFFFFF, 8, 4, 1, -1)
        dib = pres[40:40 + size]
        assert len(dib) == size and len(pres) == 40 + size
        hs, bw, bh, planes, bpp, comp = struct.unpack_from("<IiiHHI", dib, 0)
        assert (hs, planes, bpp, comp) == (40, 1, 24, 0)
        assert size == 40 + ((bw * 3 + 3) // 4 * 4) * bh
        assert (w, h) == (bw * 2540 // 96, bh * 2540 // 96), "extent in HIMETRIC"
        parts.append("DIB %dx%d 24-bit, %d HIMETRIC x %d" % (bw, bh, w, h))
    else:
        parts.append("no presentation")
    if cv is not None:
        assert dib == dib_bytes(cv), "DIB differs from the drawing"
    if "CONTENTS" in streams:
        parts.append("CONTENTS %d bytes" % len(streams["CONTENTS"].decode("cp1251")))
    return "; ".join(parts), dib


# --------------------------------------------------------------------------------------------

def check_bmp(data):
    magic, fsize, _, _, off = struct.unpack_from("<2sIHHI", data, 0)
    hs, w, h, planes, bpp, comp, isize = struct.unpack_from("<IiiHHII", data, 14)
    assert magic == b"BM" and fsize == len(data) and off == 54 and hs == 40
    assert planes == 1 and bpp == 24 and comp == 0
    assert isize == ((w * 3 + 3) // 4 * 4) * h and off + isize == len(data)
    return "%dx%d 24-bit" % (w, h)


def check_wav(path):
    with wave.open(path, "rb") as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 22050)
        return "PCM 16-bit mono 22050 Hz, %.2f s" % (w.getnframes() / 22050)


# Files that are damaged on purpose: the demo shows how the program goes on without them.
DAMAGED = {"sum_cut.jpg"}


def check_all():
    total = 0
    for name in sorted(os.listdir(MEDIA)):
        path = os.path.join(MEDIA, name)
        with open(path, "rb") as f:
            data = f.read()
        ext = name.rsplit(".", 1)[-1].lower()
        if ext == "bmp":
            what = check_bmp(data)
        elif ext == "wmf":
            what = check_wmf(data)
        elif ext == "emf":
            what = check_emf(data)
        elif ext == "wav":
            what = check_wav(path)
        elif ext == "mid":
            what = check_mid(data)
        elif ext == "ole":
            what, dib = check_document(data)
            assert dib is not None, "an .ole document here carries its picture"
        elif ext == "fme":
            what, dib = check_document(data)
            assert dib is None and "class" in what, "the .fme document has only a class and data"
        elif ext == "jpg" and name in DAMAGED:
            what = check_cut_jpeg(data)
        elif ext == "jpg":
            assert data[:3] == b"\xff\xd8\xff" and data[-2:] == b"\xff\xd9"
            what = "JPEG"
        elif ext == "mpg":
            assert data[:4] == b"\x00\x00\x01\xba" and b"\x00\x00\x01\xb3" in data[:64]
            w_h = data.index(b"\x00\x00\x01\xb3") + 4
            w = (data[w_h] << 4) | (data[w_h + 1] >> 4)
            h = ((data[w_h + 1] & 15) << 8) | data[w_h + 2]
            what = "MPEG-1 %dx%d" % (w, h)
        else:
            raise AssertionError("%s: no check for this kind of file" % name)
        total += len(data)
        print("%-16s %8d  %s" % (name, len(data), what))
    print("%-16s %8d" % ("total", total))
    assert total < 2 * 1024 * 1024, "the media folder must stay under 2 MiB"
    missing = DAMAGED - set(os.listdir(MEDIA))
    assert not missing, "damaged files missing: %s" % sorted(missing)


def main():
    if "--check" in sys.argv:
        check_all()
        return
    for tool in ("convert", "ffmpeg"):
        if not shutil.which(tool):
            raise SystemExit("%s is needed: apt-get install imagemagick ffmpeg" % tool)
    os.makedirs(MEDIA, exist_ok=True)

    def put(name, data):
        with open(os.path.join(MEDIA, name), "wb") as f:
            f.write(data)

    put("solar.bmp", bmp_bytes(draw_solar_system()))
    for kind in ("ru", "nl", "fr", "bg"):
        put("flag_%s.bmp" % kind, bmp_bytes(draw_flag(kind)))
    write_jpeg(draw_sunset(), os.path.join(MEDIA, "sunset.jpg"))
    with tempfile.TemporaryDirectory() as tmp:
        whole = os.path.join(tmp, "sum.jpg")
        write_jpeg(draw_sum(), whole)
        with open(whole, "rb") as f:
            put("sum_cut.jpg", cut_jpeg(f.read()))
    put("triangle.wmf", make_wmf())
    put("shapes.emf", make_emf())
    notes = [523.25, 587.33, 659.26, 698.46, 783.99]        # C5 D5 E5 F5 G5
    melody = []
    for f in notes:
        melody += tone_samples(f, 0.3)
    write_wav(os.path.join(MEDIA, "scale.wav"), melody)
    write_wav(os.path.join(MEDIA, "beep_low.wav"), tone_samples(330.0, 0.5))
    write_wav(os.path.join(MEDIA, "beep_high.wav"), tone_samples(880.0, 0.5))
    write_wav(os.path.join(MEDIA, "short_long.wav"),            # A4, short then long
              tone_samples(440.0, 0.25) + silence(0.4) + tone_samples(440.0, 1.0))
    put("melody.mid", midi_bytes([(60, 1), (64, 1), (67, 1), (64, 1), (72, 2)]))  # C E G E C'
    write_mpeg(os.path.join(MEDIA, "ball.mpg"))
    chart = draw_chart()
    put("chart.ole", make_ole(chart))
    flag = draw_flag("de")
    put("flag_de.ole", make_flag_ole(flag))
    put("temperature.fme", make_fme())
    for name, cv in (("chart.ole", chart), ("flag_de.ole", flag)):
        with open(os.path.join(MEDIA, name), "rb") as f:
            check_document(f.read(), cv)
    check_all()


if __name__ == "__main__":
    main()
