#pragma once
// Metafiles written record by record for the renderer's tests and benches: a little-endian
// writer, an EMF with a 96 DPI frame, a WMF with a placeable header, and bitmaps to embed.

#include <QColor>
#include <QPoint>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace metafile_bytes {

using Bytes = std::vector<std::byte>;

struct Writer
{
    Bytes b;
    Writer &u8(unsigned v)
    {
        b.push_back(static_cast<std::byte>(v & 0xFF));
        return *this;
    }
    Writer &u16(unsigned v) { return u8(v).u8(v >> 8); }
    Writer &u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Writer &i16(int v) { return u16(static_cast<unsigned>(v) & 0xFFFF); }
    Writer &i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Writer &raw(const Bytes &o)
    {
        b.insert(b.end(), o.begin(), o.end());
        return *this;
    }
    Writer &text(std::string_view s)
    {
        for (char c : s)
            u8(static_cast<unsigned char>(c));
        return *this;
    }
    Writer &pad4()
    {
        while (b.size() % 4)
            u8(0);
        return *this;
    }
};

inline std::int32_t rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }
inline std::int32_t stock(int n) { return static_cast<std::int32_t>(0x80000000u | static_cast<unsigned>(n)); }

// A bottom-up DIB header and bits of rows given top first: 24 bits per pixel, or 32 with the
// colours' fourth byte as alpha (premultiplied by the caller).
struct Dib
{
    Bytes info, bits;
};
inline Dib dib(const std::vector<std::vector<QRgb>> &rows, int bitCount = 24)
{
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(rows[0].size());
    Writer px;
    for (int y = h - 1; y >= 0; --y) {
        for (QRgb c : rows[static_cast<std::size_t>(y)]) {
            px.u8(qBlue(c)).u8(qGreen(c)).u8(qRed(c));
            if (bitCount == 32)
                px.u8(qAlpha(c));
        }
        px.pad4();
    }
    Writer info;
    info.u32(40).i32(w).i32(h).u16(1).u16(static_cast<unsigned>(bitCount)).u32(0)
        .u32(static_cast<std::uint32_t>(px.b.size())).i32(0).i32(0).u32(0).u32(0);
    return {info.b, px.b};
}

// A 1-bit DIB (0 black, 1 white in its table) of rows of '0'/'1' given top first.
inline Dib monoDib(const std::vector<std::string> &rows)
{
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(rows[0].size());
    Writer px;
    for (int y = h - 1; y >= 0; --y) {
        unsigned byte = 0;
        int bits = 0;
        for (char c : rows[static_cast<std::size_t>(y)]) {
            byte = (byte << 1) | (c == '1' ? 1u : 0u);
            if (++bits == 8) {
                px.u8(byte);
                byte = 0, bits = 0;
            }
        }
        if (bits)
            px.u8(byte << (8 - bits));
        px.pad4();
    }
    Writer info;
    info.u32(40).i32(w).i32(h).u16(1).u16(1).u32(0).u32(static_cast<std::uint32_t>(px.b.size())).i32(0).i32(0).u32(2).u32(0);
    info.u32(0x000000).u32(0xFFFFFF);
    return {info.b, px.b};
}

// An enhanced metafile with the frame of w x h pixels at 96 DPI on a 96 DPI reference device, so
// logical units in MM_TEXT are pixels of the natural size.
struct Emf
{
    Writer body;
    int records = 0;
    void rec(std::uint32_t type, std::initializer_list<std::int32_t> values)
    {
        body.u32(type).u32(static_cast<std::uint32_t>(8 + 4 * values.size()));
        for (std::int32_t v : values)
            body.i32(v);
        ++records;
    }
    // A record of a type and its parameters already written.
    void rec(std::uint32_t type, const Writer &params)
    {
        Writer p = params;
        p.pad4();
        body.u32(type).u32(static_cast<std::uint32_t>(8 + p.b.size())).raw(p.b);
        ++records;
    }
    void polyline(std::uint32_t type, const std::vector<QPoint> &pts) // 32-bit points
    {
        Writer p;
        p.i32(0).i32(0).i32(0).i32(0).u32(static_cast<std::uint32_t>(pts.size()));
        for (QPoint pt : pts)
            p.i32(pt.x()).i32(pt.y());
        rec(type, p);
    }
    void brush(int index, std::int32_t color, std::uint32_t style = 0, std::uint32_t hatch = 0)
    {
        rec(39, {index, static_cast<std::int32_t>(style), color, static_cast<std::int32_t>(hatch)});
    }
    void font(int index, int height, unsigned charset)
    {
        Writer p;
        p.u32(static_cast<std::uint32_t>(index)).i32(height).i32(0).i32(0).i32(0).i32(400);
        p.u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
        const std::u16string face = u"Liberation Sans";
        for (int i = 0; i < 32; ++i)
            p.u16(i < static_cast<int>(face.size()) ? face[static_cast<std::size_t>(i)] : 0);
        rec(82, p);
    }
    // ExtTextOutA (bytes) or ExtTextOutW (UTF-16) at x, y.
    void textA(int x, int y, std::string_view bytes)
    {
        Writer p;
        p.i32(0).i32(0).i32(0).i32(0).u32(1).i32(0).i32(0);
        p.i32(x).i32(y).u32(static_cast<std::uint32_t>(bytes.size())).u32(76).u32(0);
        p.i32(0).i32(0).i32(0).i32(0).u32(0);
        p.text(bytes);
        rec(83, p);
    }
    void textW(int x, int y, std::u16string_view text)
    {
        Writer p;
        p.i32(0).i32(0).i32(0).i32(0).u32(1).i32(0).i32(0);
        p.i32(x).i32(y).u32(static_cast<std::uint32_t>(text.size())).u32(76).u32(0);
        p.i32(0).i32(0).i32(0).i32(0).u32(0);
        for (char16_t c : text)
            p.u16(c);
        rec(84, p);
    }
    // StretchDIBits of a DIB onto (x, y, w, h) with a raster operation.
    void stretchDib(int x, int y, int w, int h, const Dib &d, int srcW, int srcH, std::uint32_t rop = 0x00CC0020)
    {
        Writer p;
        p.i32(0).i32(0).i32(0).i32(0).i32(x).i32(y).i32(0).i32(0).i32(srcW).i32(srcH);
        p.u32(80).u32(static_cast<std::uint32_t>(d.info.size()));
        p.u32(static_cast<std::uint32_t>(80 + d.info.size())).u32(static_cast<std::uint32_t>(d.bits.size()));
        p.u32(0).u32(rop).i32(w).i32(h).raw(d.info).raw(d.bits);
        rec(81, p);
    }
    // BitBlt without a source: a pattern fill of (x, y, w, h) by a raster operation.
    void patBlt(int x, int y, int w, int h, std::uint32_t rop)
    {
        Writer p;
        p.i32(0).i32(0).i32(0).i32(0).i32(x).i32(y).i32(w).i32(h).u32(rop).i32(0).i32(0);
        p.u32(0x3F800000).u32(0).u32(0).u32(0x3F800000).u32(0).u32(0); // identity
        p.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        rec(76, p);
    }
    void alphaBlend(int x, int y, int w, int h, const Dib &d, int srcW, int srcH, int constantAlpha, bool perPixel)
    {
        Writer p;
        p.i32(0).i32(0).i32(0).i32(0).i32(x).i32(y).i32(w).i32(h);
        p.u8(0).u8(0).u8(static_cast<unsigned>(constantAlpha)).u8(perPixel ? 1 : 0);
        p.i32(0).i32(0);
        p.u32(0x3F800000).u32(0).u32(0).u32(0x3F800000).u32(0).u32(0);
        p.u32(0).u32(0);
        p.u32(108).u32(static_cast<std::uint32_t>(d.info.size()));
        p.u32(static_cast<std::uint32_t>(108 + d.info.size())).u32(static_cast<std::uint32_t>(d.bits.size()));
        p.i32(srcW).i32(srcH).raw(d.info).raw(d.bits);
        rec(114, p);
    }
    // CreateDIBPatternBrushPt (type 94) or CreateMonoBrush (93).
    void patternBrush(std::uint32_t type, int index, const Dib &d)
    {
        Writer p;
        p.u32(static_cast<std::uint32_t>(index)).u32(0).u32(32).u32(static_cast<std::uint32_t>(d.info.size()));
        p.u32(static_cast<std::uint32_t>(32 + d.info.size())).u32(static_cast<std::uint32_t>(d.bits.size()));
        p.raw(d.info).raw(d.bits);
        rec(type, p);
    }
    // ExtSelectClipRgn of rectangles in device units; none with mode 5 (RGN_COPY) clears the clip.
    void clipRegion(int mode, const std::vector<QRect> &rects)
    {
        Writer p;
        if (rects.empty()) {
            p.u32(0).i32(mode);
        } else {
            p.u32(static_cast<std::uint32_t>(32 + 16 * rects.size())).i32(mode);
            p.u32(32).u32(1).u32(static_cast<std::uint32_t>(rects.size())).u32(static_cast<std::uint32_t>(16 * rects.size()));
            p.i32(0).i32(0).i32(1000).i32(1000);
            for (const QRect &r : rects)
                p.i32(r.left()).i32(r.top()).i32(r.right() + 1).i32(r.bottom() + 1);
        }
        rec(75, p);
    }
    Bytes data(int w, int h) const
    {
        Writer all = body;
        all.u32(14).u32(20).u32(0).u32(16).u32(20);
        Writer f;
        f.u32(1).u32(88).i32(0).i32(0).i32(w - 1).i32(h - 1);
        f.i32(0).i32(0).i32(w * 2540 / 96).i32(h * 2540 / 96);
        f.u32(0x464D4520).u32(0x10000).u32(static_cast<std::uint32_t>(88 + all.b.size()))
            .u32(static_cast<std::uint32_t>(records + 2)).u16(16).u16(0).u32(0).u32(0).u32(0);
        f.i32(960).i32(960).i32(254).i32(254);
        return f.raw(all.b).b;
    }
};

// A Windows metafile with a placeable header of w x h units at 96 per inch, so units are pixels
// of the natural size; words are written as given (parameters in stored order).
struct Wmf
{
    Writer body;
    void rec(unsigned fn, std::initializer_list<int> words)
    {
        body.u32(static_cast<std::uint32_t>(3 + words.size())).u16(fn);
        for (int w : words)
            body.i16(w);
    }
    void rec(unsigned fn, const Writer &params)
    {
        Writer p = params;
        if (p.b.size() % 2)
            p.u8(0);
        body.u32(static_cast<std::uint32_t>(3 + p.b.size() / 2)).u16(fn).raw(p.b);
    }
    void brush(std::int32_t color, unsigned style = 0, unsigned hatch = 0)
    {
        body.u32(7).u16(0x02FC).u16(style).u32(static_cast<std::uint32_t>(color)).u16(hatch);
    }
    void pen(std::int32_t color, int width, unsigned style = 0)
    {
        body.u32(8).u16(0x02FA).u16(style).i16(width).i16(0).u32(static_cast<std::uint32_t>(color));
    }
    void font(int height, unsigned charset)
    {
        Writer p;
        p.i16(height).i16(0).i16(0).i16(0).i16(400).u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
        p.text(std::string("Liberation Sans\0", 16));
        rec(0x02FB, p);
    }
    void textOut(int x, int y, std::string_view bytes)
    {
        Writer p;
        p.u16(static_cast<unsigned>(bytes.size())).text(bytes);
        if (bytes.size() % 2)
            p.u8(0);
        p.i16(y).i16(x);
        rec(0x0521, p);
    }
    Bytes data(int w, int h) const
    {
        Writer f;
        f.u32(0x9AC6CDD7).u16(0).i16(0).i16(0).i16(w).i16(h).u16(96).u32(0).u16(0);
        Writer all = body;
        all.u32(3).u16(0);
        f.u16(1).u16(9).u16(0x0300).u32(static_cast<std::uint32_t>(9 + all.b.size() / 2)).u16(8).u32(16).u16(0);
        return f.raw(all.b).b;
    }
};

} // namespace metafile_bytes
