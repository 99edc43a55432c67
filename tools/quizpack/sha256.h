/*
 * Computes a SHA-256 digest incrementally: update takes the input in any number of pieces, then
 * finish gives the 32-byte digest and hex its lower-case text.
 */
#pragma once
// SHA-256 (FIPS 180-4), streaming.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quizpack {

class Sha256
{
public:
    Sha256();
    void update(const void *data, std::size_t size);
    void update(std::string_view s) { update(s.data(), s.size()); }
    std::array<std::uint8_t, 32> finish();
    // Lower-case hex of the digest.
    std::string hex();

private:
    void block(const std::uint8_t *p);

    std::array<std::uint32_t, 8> m_h;
    // Holds a partial 64-byte block between updates.
    std::array<std::uint8_t, 64> m_buf{};
    std::size_t m_used = 0;
    std::uint64_t m_total = 0;
};

} // namespace quizpack
