#pragma once
// A read-only view of bytes, as every reader of the package library takes its input, and the
// one reading of fixed-size numbers stored in a byte order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quizrun {

using Bytes = std::span<const std::byte>;

inline Bytes asBytes(std::string_view s)
{
    return {reinterpret_cast<const std::byte *>(s.data()), s.size()};
}

// Numbers at p, which the caller has checked to hold 2 or 4 bytes.
inline std::uint16_t le16At(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t le32At(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t be16At(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t be32At(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// The same numbers at an offset of a view. The caller checks at + 2 (or 4) <= size first; a
// build with checked containers (_GLIBCXX_ASSERTIONS, as the tests are built) stops on a miss.
inline const unsigned char *bytesAt(Bytes b, std::size_t at, std::size_t n)
{
    return reinterpret_cast<const unsigned char *>(b.subspan(at, n).data());
}
inline std::uint16_t le16At(Bytes b, std::size_t at) { return le16At(bytesAt(b, at, 2)); }
inline std::uint32_t le32At(Bytes b, std::size_t at) { return le32At(bytesAt(b, at, 4)); }
inline std::uint16_t be16At(Bytes b, std::size_t at) { return be16At(bytesAt(b, at, 2)); }
inline std::uint32_t be32At(Bytes b, std::size_t at) { return be32At(bytesAt(b, at, 4)); }
inline std::uint16_t le16At(std::string_view b, std::size_t at) { return le16At(asBytes(b), at); }
inline std::uint32_t le32At(std::string_view b, std::size_t at) { return le32At(asBytes(b), at); }
inline std::uint16_t be16At(std::string_view b, std::size_t at) { return be16At(asBytes(b), at); }
inline std::uint32_t be32At(std::string_view b, std::size_t at) { return be32At(asBytes(b), at); }

} // namespace quizrun
