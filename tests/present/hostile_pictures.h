#pragma once
// Hostile pictures written byte by byte: JPEG headers that promise huge frames, a progressive
// JPEG of very many scans, BMP headers of huge run-length and top-down bitmaps.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostile {

using Bytes = std::vector<std::byte>;

struct Out
{
    Bytes b;
    Out &u8(unsigned v)
    {
        b.push_back(static_cast<std::byte>(v & 0xFF));
        return *this;
    }
    Out &be16(unsigned v) { return u8(v >> 8).u8(v); }
    Out &le16(unsigned v) { return u8(v).u8(v >> 8); }
    Out &le32(std::uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
    Out &zeros(std::size_t n)
    {
        b.insert(b.end(), n, std::byte{0});
        return *this;
    }
};

// One quantisation table of ones, one DC and one AC Huffman table of a single 1-bit code for
// symbol 0: a zero bit is a DC difference of 0, and an end of block (or an EOB run of 1).
inline void jpegTables(Out &o)
{
    o.u8(0xFF).u8(0xDB).be16(67).u8(0x00);
    for (int i = 0; i < 64; ++i)
        o.u8(1);
    o.u8(0xFF).u8(0xC4).be16(2 + 2 * 18);
    for (unsigned tableClass : {0x00u, 0x10u}) {
        o.u8(tableClass).u8(1);
        for (int i = 1; i < 16; ++i)
            o.u8(0);
        o.u8(0x00);
    }
}

inline void jpegFrame(Out &o, bool progressive, int width, int height, int components)
{
    o.u8(0xFF).u8(progressive ? 0xC2 : 0xC0).be16(8 + 3 * components).u8(8).be16(height).be16(width).u8(components);
    for (int c = 1; c <= components; ++c)
        o.u8(c).u8(0x11).u8(0);
}

inline void jpegScan(Out &o, int components, int ss, int se)
{
    o.u8(0xFF).u8(0xDA).be16(6 + 2 * components).u8(components);
    for (int c = 1; c <= components; ++c)
        o.u8(c).u8(0x00);
    o.u8(ss).u8(se).u8(0);
}

// A frame header of width x height and one scan of a few zero bytes: what a decoder must refuse
// or scale before it allocates for the whole frame.
inline Bytes jpegHeaderBomb(bool progressive, int width = 65500, int height = 65500, int components = 3)
{
    Out o;
    o.u8(0xFF).u8(0xD8);
    jpegTables(o);
    jpegFrame(o, progressive, width, height, components);
    jpegScan(o, components, 0, progressive ? 0 : 63);
    o.zeros(16).u8(0xFF).u8(0xD9);
    return o.b;
}

// A grey progressive frame: its DC scan, then `scans` AC scans of nothing but one EOB each.
// Every scan makes the decoder visit every block of the frame.
inline Bytes jpegScanBomb(int width, int height, int scans)
{
    Out o;
    o.u8(0xFF).u8(0xD8);
    jpegTables(o);
    jpegFrame(o, true, width, height, 1);
    jpegScan(o, 1, 0, 0);
    const std::size_t blocks = std::size_t((width + 7) / 8) * std::size_t((height + 7) / 8);
    o.zeros((blocks + 7) / 8);
    for (int i = 0; i < scans; ++i) {
        jpegScan(o, 1, 1, 63);
        o.zeros(2);
    }
    o.u8(0xFF).u8(0xD9);
    return o.b;
}

// An 8-bit run-length BMP of width x height whose runs are `runBytes` bytes of "255 pixels of
// colour 0", then the end of the bitmap.
inline Bytes bmpRleBomb(int width, int height, std::size_t runBytes = 1024)
{
    Out o;
    const std::uint32_t bits = static_cast<std::uint32_t>(runBytes + 2);
    const std::uint32_t offBits = 14 + 40 + 2 * 4;
    o.u8('B').u8('M').le32(offBits + bits).le32(0).le32(offBits);
    o.le32(40).le32(static_cast<std::uint32_t>(width)).le32(static_cast<std::uint32_t>(height)).le16(1).le16(8);
    o.le32(1).le32(bits).le32(0).le32(0).le32(2).le32(0);
    o.le32(0x000000).le32(0xFFFFFF);
    for (std::size_t i = 0; i + 1 < runBytes; i += 2)
        o.u8(255).u8(0);
    o.u8(0).u8(1);
    return o.b;
}

// A 24-bit BMP stored top-down (negative height); rows given top first as 0xRRGGBB.
inline Bytes bmpTopDown(const std::vector<std::vector<std::uint32_t>> &rows)
{
    const int h = static_cast<int>(rows.size());
    const int w = static_cast<int>(rows[0].size());
    const int stride = (w * 3 + 3) / 4 * 4;
    Out o;
    o.u8('B').u8('M').le32(static_cast<std::uint32_t>(54 + stride * h)).le32(0).le32(54);
    o.le32(40).le32(static_cast<std::uint32_t>(w)).le32(static_cast<std::uint32_t>(-h)).le16(1).le16(24);
    o.le32(0).le32(static_cast<std::uint32_t>(stride * h)).le32(3780).le32(3780).le32(0).le32(0);
    for (const auto &row : rows) {
        for (std::uint32_t c : row)
            o.u8(c).u8(c >> 8).u8(c >> 16);
        o.zeros(static_cast<std::size_t>(stride - w * 3));
    }
    return o.b;
}

} // namespace hostile
