// The code pages of fonts' character sets: which page each set reads, and bytes of each page
// (the upper half, where they differ) decoded to the right characters; nothing is lost.
#include "package/code_pages.h"

#include <gtest/gtest.h>

namespace {

using quizrun::codePageOfCharset;
using quizrun::codePageToUtf8;

TEST(CodePages, CharsetsAndBytes)
{
    struct Case
    {
        unsigned charset;
        unsigned codePage;
        const char *bytes;
        const char *utf8;
    };
    const Case cases[] = {
        {204, 1251, "\xD2\xE5\xF1\xF2 \xB9 \xA8", "Тест № Ё"},
        {1, 1251, "\xC6", "Ж"}, // DEFAULT_CHARSET: the packages' own code page
        {0, 1252, "Caf\xE9 \x80 \x9C", "Café € œ"},
        {2, 1252, "\xB0", "°"},
        {238, 1250, "\x8A\xE8\xB9", "Ščą"},
        {161, 1253, "\xE1\xE2", "αβ"},
        {162, 1254, "\xF0\xDD", "ğİ"},
        {186, 1257, "\xE0", "ą"},
        {255, 866, "\x8F\xE0", "Пр"},
        {128, 1251, "A", "A"}, // a set without a single-byte page here: the packages' page
        // A byte a page leaves undefined keeps its value as a code point.
        {0, 1252, "\x81", "\xC2\x81"},
        {161, 1253, "\xAA", "\xC2\xAA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(codePageOfCharset(static_cast<std::uint8_t>(c.charset)), c.codePage);
        EXPECT_EQ(codePageToUtf8(c.codePage, c.bytes), c.utf8);
    }
}

} // namespace
