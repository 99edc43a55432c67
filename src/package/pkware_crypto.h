#pragma once
// Traditional PKWARE encryption of zip entries: three 32-bit keys initialised from the
// password and updated with CRC-32 steps by every plain byte. An encrypted entry starts with a
// 12-byte header whose last plain byte is a check byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quizrun {

inline constexpr std::size_t kPkwareHeaderSize = 12;

class PkwareKeys
{
public:
    explicit PkwareKeys(std::string_view password);

    // In place; data and keys advance together, so a stream may be passed in pieces.
    void decrypt(unsigned char *data, std::size_t n);
    void encrypt(unsigned char *data, std::size_t n);

private:
    unsigned char streamByte() const
    {
        const std::uint32_t t = (m_k2 | 2u) & 0xFFFFu;
        return static_cast<unsigned char>((t * (t ^ 1u)) >> 8);
    }
    void update(unsigned char plain);

    std::uint32_t m_k0 = 0x12345678u;
    std::uint32_t m_k1 = 0x23456789u;
    std::uint32_t m_k2 = 0x34567890u;
};

} // namespace quizrun
