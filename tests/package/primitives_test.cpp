// The shared primitives every reader builds on: UTF-8 decoding and validation, shortening at a
// character boundary, and numbers stored in a byte order.
#include "package/bytes.h"
#include "package/utf8.h"

#include "byte_reader.h"

#include <gtest/gtest.h>

using namespace quizrun;

// isUtf8 is checked against the same rules the decoder applies. A sequence passes only if it is
// the shortest form of a code point up to U+10FFFF outside the surrogate range. Overlong,
// surrogate, five-byte and truncated sequences are all rejected, even after valid text.
TEST(Utf8, ValidatesAsTheDecoderReads)
{
    struct Case
    {
        std::string_view bytes;
        bool valid;
        const char *why;
    } cases[] = {
        {"", true, "empty"},
        {"plain ASCII", true, "ASCII"},
        {"\xD0\x81\xD0\xB6", true, "two-byte letters"},
        {"\xE2\x82\xAC", true, "three bytes"},
        {"\xF0\x9F\x98\x80", true, "four bytes"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF"},
        {std::string_view("a\0b", 3), true, "NUL is a character"},
        {"\x80", false, "stray continuation byte"},
        {"\xD0", false, "sequence cut at the end"},
        {"\xD0x", false, "sequence cut by ASCII"},
        {"\xC0\x80", false, "overlong NUL"},
        {"\xC1\xBF", false, "overlong two bytes"},
        {"\xE0\x9F\xBF", false, "overlong three bytes"},
        {"\xF0\x8F\xBF\xBF", false, "overlong four bytes"},
        {"\xED\xA0\x80", false, "high surrogate"},
        {"\xED\xBF\xBF", false, "low surrogate"},
        {"\xF4\x90\x80\x80", false, "above U+10FFFF"},
        {"\xF8\x88\x80\x80\x80", false, "five-byte form"},
        {"\xFF", false, "byte FF"},
        {"ok\xCF\x80\xE6", false, "Windows-1251 byte after valid text"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isUtf8(c.bytes), c.valid) << c.why;

    // The decoder gives the code point and the length it checked.
    char32_t cp = 0;
    // decodeUtf8 starts at the given offset and returns the byte count it consumed: 4 for the
    // four-byte sequence, and 2 for the two-byte one starting at offset 1.
    EXPECT_EQ(decodeUtf8("\xF0\x9F\x98\x80", 0, cp), 4u);
    EXPECT_EQ(cp, 0x1F600u);
    EXPECT_EQ(decodeUtf8("x\xD0\x81", 1, cp), 2u);
    EXPECT_EQ(cp, 0x401u);
    std::string encoded;
    // The values sit on each side of every length boundary (0x7F/0x80, 0x7FF/0x800,
    // 0xFFFF/0x10000) and at the top. This checks appendUtf8 and decodeUtf8 against each other at
    // 1, 2, 3 and 4 bytes.
    for (char32_t c : {char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFF),
                       char32_t(0x10000), char32_t(0x10FFFF)}) {
        // Clearing the buffer each time leaves exactly one character, so the decoded length must
        // equal the whole string.
        encoded.clear();
        appendUtf8(encoded, c);
        EXPECT_EQ(decodeUtf8(encoded, 0, cp), encoded.size()) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(cp, c);
    }
}

TEST(Utf8, ShortensWithoutSplittingACharacter)
{
    struct Case
    {
        std::string_view text;
        std::size_t max;
        std::string_view prefix;
        const char *why;
    } cases[] = {
        {"abc", 3, "abc", "fits exactly"},
        {"abc", 10, "abc", "shorter than the limit"},
        {"abcd", 3, "abc", "ASCII cut anywhere"},
        {"", 0, "", "empty"},
        {"abc", 0, "", "nothing kept"},
        {"\xD0\x81\xD0\xB6", 3, "\xD0\x81", "cut inside the second letter"},
        {"\xD0\x81\xD0\xB6", 1, "", "cut inside the first letter"},
        {"\xD0\x81\xD0\xB6", 2, "\xD0\x81", "cut between letters"},
        {"a\xF0\x9F\x98\x80", 4, "a", "cut inside a four-byte character"},
        {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC", "cut after a three-byte character"},
        {"\xC8\xC2\xC0\xCD", 2, "\xC8\xC2", "Windows-1251 bytes cut anywhere"},
    };
    for (const auto &c : cases) {
        // utf8Prefix keeps at most max bytes, backing off to the start of a character that the cut
        // would split. Bytes that are not UTF-8 are still cut at max, as the Windows-1251 case
        // shows.
        EXPECT_EQ(utf8Prefix(c.text, c.max), c.prefix) << c.why;
        const std::string shortened = shortenedUtf8(c.text, c.max);
        // shortenedUtf8 returns the text untouched when it fits. Otherwise it appends U+2026 to
        // the same prefix, so the result can exceed max: "abcd" with max 3 becomes "abc" plus the
        // three bytes of the ellipsis.
        if (c.text.size() <= c.max)
            EXPECT_EQ(shortened, c.text) << c.why;
        else
            EXPECT_EQ(shortened, std::string(c.prefix) + "\u2026") << c.why;
    }
}

TEST(ByteOrder, NumbersAtAnOffset)
{
    // At offset 1 the little-endian 32-bit read takes bytes 02 03 04 FF, giving 0xFF040302. Offset
    // 2 is the last where four bytes remain.
    const std::string_view b("\x01\x02\x03\x04\xFF\xFE", 6);
    struct Case
    {
        std::size_t at;
        std::uint16_t le16, be16;
        std::uint32_t le32, be32;
    } cases[] = {
        {0, 0x0201, 0x0102, 0x04030201u, 0x01020304u},
        {1, 0x0302, 0x0203, 0xFF040302u, 0x020304FFu},
        {2, 0x0403, 0x0304, 0xFEFF0403u, 0x0304FFFEu},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(le16At(b, c.at), c.le16) << c.at;
        EXPECT_EQ(be16At(b, c.at), c.be16) << c.at;
        EXPECT_EQ(le32At(b, c.at), c.le32) << c.at;
        EXPECT_EQ(be32At(b, c.at), c.be32) << c.at;
        // asBytes gives a byte view of the same data, and le32At returns the same value through
        // it.
        EXPECT_EQ(le32At(asBytes(b), c.at), c.le32) << c.at;
    }
    // The last two bytes: high bytes are not sign-extended.
    EXPECT_EQ(le16At(b, 4), 0xFEFFu);
    EXPECT_EQ(be16At(b, 4), 0xFFFEu);

    // The bounded reader stops at the end and leaves its position where it was.
    ByteReader r(b);
    std::uint32_t v32 = 0;
    std::uint16_t v16 = 0;
    // The failed 32-bit read leaves the position at 4, so the next 16-bit read still starts at
    // byte 4 and gets FF FE. After that all six bytes are consumed and a further read fails.
    ASSERT_TRUE(r.le32(v32));
    EXPECT_EQ(v32, 0x04030201u);
    EXPECT_FALSE(r.be32(v32));
    EXPECT_EQ(r.position(), 4u);
    ASSERT_TRUE(r.be16(v16));
    EXPECT_EQ(v16, 0xFFFEu);
    EXPECT_TRUE(r.atEnd());
    EXPECT_FALSE(r.le16(v16));
}
