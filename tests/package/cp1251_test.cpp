#include "package/cp1251.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace quizrun;

// glibc's iconv is an independent table: every byte but 0x98 (undefined in Windows-1251) must
// decode to the same text.
TEST(Cp1251, AgreesWithIconvForEveryDefinedByte)
{
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue;
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char *pin = in, *pout = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &pin, &inLeft, &pout, &outLeft), static_cast<size_t>(-1)) << "byte " << b;
        EXPECT_EQ(cp1251ToUtf8(std::string(1, static_cast<char>(b))), std::string(out, sizeof out - outLeft))
            << "byte " << b;
    }
    iconv_close(cd);
}

TEST(Cp1251, EveryByteRoundTripsAnd0x98IsU0098)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = cp1251ToUtf8(all);
    EXPECT_EQ(utf8ToCp1251(utf8), all);
    EXPECT_EQ(cp1251ToCodePoint(0x98), U'\u0098');
    EXPECT_EQ(cp1251ToUtf8("\x98"), "\xC2\x98");
}

TEST(Cp1251, RejectsWhatHasNoByteAndInvalidUtf8)
{
    struct Case
    {
        const char *utf8;
        std::size_t offset;
        char32_t cp;
    } cases[] = {
        {"ab\xCF\x80", 2, U'\u03C0'},        // π
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", 3, 0x1F600}, // € then an emoji
        {"x\xC0\x80", 1, 0},                 // overlong NUL
        {"\xED\xA0\x80", 0, 0},              // surrogate
        {"\xD0", 0, 0},                      // cut off
        {"\x80", 0, 0},                      // stray continuation byte
    };
    for (const auto &c : cases) {
        Utf8ToCp1251Error err;
        EXPECT_FALSE(utf8ToCp1251(c.utf8, &err)) << c.utf8;
        EXPECT_EQ(err.offset, c.offset) << c.utf8;
        EXPECT_EQ(err.codePoint, c.cp) << c.utf8;
    }
    EXPECT_EQ(utf8ToCp1251("Ёж ¦ №"), std::string("\xA8\xE6 \xA6 \xB9"));
}

TEST(Cp1251, UpperCaseByTheWindowsTable)
{
    // Independent of the process locale: Cyrillic letters of both halves, Ё/ё, Latin.
    EXPECT_EQ(upperCp1251(*utf8ToCp1251("абвгдеёжзийклмнопрстуфхцчшщъыьэюя")),
              *utf8ToCp1251("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"));
    EXPECT_EQ(upperCp1251(*utf8ToCp1251("ђѓљњќћџўјґєїіѕ abz")), *utf8ToCp1251("ЂЃЉЊЌЋЏЎЈҐЄЇІЅ ABZ"));
    // Not letters, or letters without a capital in the code page, stay.
    EXPECT_EQ(upperCp1251(*utf8ToCp1251("µ№«1_")), *utf8ToCp1251("µ№«1_"));
    EXPECT_EQ(upperCp1251(*utf8ToCp1251("ЁЯ")), *utf8ToCp1251("ЁЯ"));
}
