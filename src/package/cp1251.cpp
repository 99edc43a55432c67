/*
 * Maps between code page 1251 and Unicode in both directions, upper-cases 1251 bytes, and removes
 * Unicode format characters from UTF-8. Bytes 0xC0-0xFF map by arithmetic, while 0x80-0xBF go
 * through kHigh, which the reverse mapping searches linearly. The conversion back from UTF-8 stops
 * at the first sequence it cannot decode or map, and it can report where that happened.
 */
#include "package/cp1251.h"

#include <array>
#include <utility>

namespace quizrun {

namespace {

// Code points of the bytes 0x80-0xBF; 0xC0-0xFF are U+0410-U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

// A 256-entry byte-to-byte upper-casing map for 1251, built by a constexpr constructor.
struct UpperTable
{
    std::array<unsigned char, 256> map{};
    constexpr UpperTable()
    {
        // Bytes that no later step touches map to themselves.
        for (int i = 0; i < 256; ++i)
            map[i] = static_cast<unsigned char>(i);
        // ASCII a-z becomes A-Z: 'a' (0x61) maps to 0x41.
        for (int c = 'a'; c <= 'z'; ++c)
            map[c] = static_cast<unsigned char>(c - 32);
        // 0xE0-0xFF map to 0xC0-0xDF, for example 0xE5 to 0xC5. Through cp1251ToCodePoint, these
        // are U+0430-U+044F and U+0410-U+042F.
        for (int c = 0xE0; c <= 0xFF; ++c)
            map[c] = static_cast<unsigned char>(c - 32);
        // Lower-case letters of the upper half and their capitals.
        constexpr unsigned char pairs[][2] = {{0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C},
                                              {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1},
                                              {0xBC, 0xA3}, {0xB4, 0xA5}, {0xB8, 0xA8}, {0xBA, 0xAA},
                                              {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD}};
        // Each pair maps its first byte to its second. This runs after the loops above, so these
        // entries take precedence.
        for (const auto &p : pairs)
            map[p[0]] = p[1];
    }
};
// constexpr, so the map is filled at compile time and reading it needs no start-up work.
constexpr UpperTable kUpper;

} // namespace

bool isFormatCharacter(char32_t cp)
{
    // General category Cf of Unicode 15.
    static constexpr std::pair<char32_t, char32_t> kRanges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // Every range starts at or above 0xAD, so all ASCII, and anything below that value, returns at
    // once.
    if (cp < 0xAD)
        return false;
    // Both bounds of each range are inclusive.
    for (const auto &[first, last] : kRanges)
        if (cp >= first && cp <= last)
            return true;
    return false;
}

// Example: "a" U+200B "b" becomes "ab". Bytes that do not decode are copied unchanged, one at a
// time, so malformed input is kept rather than dropped.
std::string withoutFormatCharacters(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        std::size_t len = decodeUtf8(utf8, i, cp);
        // decodeUtf8 returned 0: the byte is passed through and the scan moves on by one.
        if (len == 0)
            len = 1;
        else if (isFormatCharacter(cp)) {
            i += len;
            continue;
        }
        out.append(utf8.substr(i, len));
        i += len;
    }
    return out;
}

char32_t cp1251ToCodePoint(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    // Example: 0xC1 gives U+0410 + 1 = U+0411.
    if (byte >= 0xC0)
        return char32_t(0x0410 + (byte - 0xC0));
    return kHigh[byte - 0x80];
}

// The inverse of cp1251ToCodePoint. A code point with no 1251 byte gives nullopt.
std::optional<unsigned char> codePointToCp1251(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<unsigned char>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<unsigned char>(0xC0 + (cp - 0x0410));
    // A linear search over the 64 entries. Only code points outside ASCII and U+0410-U+044F get
    // here.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp)
            return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

std::string cp1251ToUtf8(std::string_view bytes)
{
    std::string out;
    // Sized for two UTF-8 bytes per input byte, the size that bytes 0xC0-0xFF need. Some kHigh
    // entries need three bytes.
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        appendUtf8(out, cp1251ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

// All or nothing: on any failure, no partial output is returned, and only the first problem is
// reported.
std::optional<std::string> utf8ToCp1251(std::string_view utf8, Utf8ToCp1251Error *error)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = decodeUtf8(utf8, i, cp);
        if (len == 0) {
            // Malformed UTF-8 is reported at its byte offset, with 0 where an unmappable character
            // would give its code point.
            if (error)
                *error = {i, 0};
            return std::nullopt;
        }
        const auto byte = codePointToCp1251(cp);
        if (!byte) {
            // Reports the offset of the character and the code point that has no 1251 byte.
            if (error)
                *error = {i, cp};
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
        i += len;
    }
    return out;
}

unsigned char upperCp1251(unsigned char byte)
{
    return kUpper.map[byte];
}

std::string upperCp1251(std::string_view bytes)
{
    // Works on a copy and maps every byte through the same table as the single-byte overload.
    std::string out(bytes);
    for (char &c : out)
        c = static_cast<char>(kUpper.map[static_cast<unsigned char>(c)]);
    return out;
}

} // namespace quizrun
