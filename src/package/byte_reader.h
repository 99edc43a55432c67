/*
 * Reads fixed-size numbers and byte runs from a span, with a position that only moves forward.
 * Each read first compares its size with remaining(). A read that fails returns false and leaves
 * the position as it was, so a caller can stop at the first false without the reader ever passing
 * the end. The put functions append the same encodings to a std::string.
 */
#pragma once
// Bounded reading of a byte span: every read checks the requested size against what remains,
// so no length taken from a file can move the position past the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "package/bytes.h"

namespace quizrun {

class ByteReader
{
public:
    explicit ByteReader(Bytes data) : m_data(data) {}
    explicit ByteReader(std::string_view data) : m_data(asBytes(data)) {}

    std::size_t position() const { return m_pos; }
    // This cannot underflow, because every advance of m_pos is checked against remaining() first,
    // so m_pos never exceeds the size.
    std::size_t remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }

    // The check comes before the move, so skip(n) with n past the end fails and leaves the
    // position unchanged. skip(0) always succeeds.
    bool skip(std::size_t n)
    {
        if (n > remaining())
            return false;
        m_pos += n;
        return true;
    }
    bool u8(std::uint8_t &out)
    {
        if (remaining() < 1)
            return false;
        out = std::to_integer<std::uint8_t>(m_data[m_pos]);
        m_pos += 1;
        return true;
    }
    // Each of these reads its width only when that many bytes remain: be16 consumes 2 bytes and
    // be32 consumes 4.
    bool be16(std::uint16_t &out) { return number(out, be16At); }
    bool be32(std::uint32_t &out) { return number(out, be32At); }
    bool le16(std::uint16_t &out) { return number(out, le16At); }
    bool le32(std::uint32_t &out) { return number(out, le32At); }
    // Signed big-endian 32-bit: FF FF FF FF is -1.
    bool beInt32(std::int32_t &out)
    {
        std::uint32_t u;
        if (!be32(u))
            return false;
        // The conversion is modular, so 0x80000000 becomes -2147483648.
        out = static_cast<std::int32_t>(u);
        return true;
    }
    bool bytes(std::size_t n, std::string &out)
    {
        if (n > remaining())
            return false;
        // A failed read leaves out untouched. n == 0 gives an empty string and always succeeds.
        out.assign(reinterpret_cast<const char *>(m_data.data() + m_pos), n);
        m_pos += n;
        return true;
    }
    bool span(std::size_t n, Bytes &out)
    {
        if (n > remaining())
            return false;
        // out covers exactly the next n bytes, and the position moves past them.
        out = m_data.subspan(m_pos, n);
        m_pos += n;
        return true;
    }

private:
    // Shared by the numeric readers. The size check runs before load is called, so load is only
    // given an offset with sizeof(T) bytes after it.
    template <typename T> bool number(T &out, T (*load)(Bytes, std::size_t))
    {
        if (remaining() < sizeof(T))
            return false;
        out = load(m_data, m_pos);
        m_pos += sizeof(T);
        return true;
    }

    Bytes m_data;
    std::size_t m_pos = 0;
};

// Writers of the same numbers, appending to a byte string.
inline void putBe16(std::string &out, std::uint16_t v)
{
    // Each cast keeps the low 8 bits, so putBe16(out, 0x1234) appends 0x12 and then 0x34.
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}
inline void putBe32(std::string &out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}
// The reverse order: putLe16(out, 0x1234) appends 0x34 and then 0x12.
inline void putLe16(std::string &out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}
inline void putLe32(std::string &out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 24));
}

} // namespace quizrun
