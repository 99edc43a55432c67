/*
 * Implements the keys of traditional PKWARE encryption, updating them through the standard
 * reflected CRC-32 table (polynomial 0xEDB88320).
 */
#include "pkware_crypto.h"

#include <array>

namespace quizrun {

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

inline std::uint32_t crcStep(std::uint32_t crc, unsigned char b)
{
    return kCrcTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
}

} // namespace

PkwareKeys::PkwareKeys(std::string_view password)
{
    for (char c : password)
        update(static_cast<unsigned char>(c));
}

void PkwareKeys::update(unsigned char plain)
{
    m_k0 = crcStep(m_k0, plain);
    // k1 takes the low byte of k0 into a multiply-add step, and k2 is a CRC step over the top byte
    // of k1.
    m_k1 = (m_k1 + (m_k0 & 0xFFu)) * 134775813u + 1u;
    m_k2 = crcStep(m_k2, static_cast<unsigned char>(m_k1 >> 24));
}

void PkwareKeys::decrypt(unsigned char *data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // The keystream byte comes from the keys as they stood before this byte, and the keys then
        // advance by the plain byte, so decrypt and encrypt stay in step.
        const unsigned char plain = data[i] ^ streamByte();
        update(plain);
        data[i] = plain;
    }
}

void PkwareKeys::encrypt(unsigned char *data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char ks = streamByte();
        update(data[i]);
        data[i] ^= ks;
    }
}

} // namespace quizrun
