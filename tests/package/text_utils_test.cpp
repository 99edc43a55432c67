#include "package/text_utils.h"

#include "package/cp1251.h"

#include <gtest/gtest.h>

#include <climits>

using namespace quizrun;

namespace {
std::string w(const char *utf8)
{
    return *utf8ToCp1251(utf8);
}
} // namespace

TEST(TextUtils, NormalizeSpaces)
{
    const std::pair<const char *, const char *> cases[] = {
        {" x", "x"},          {"a b", "a b"},   {"a ", "a"},          {"a  ", "a "},
        {"  a   b  ", "a b "}, {"   ", ""},       {"", ""},             {"a\t\tb", "a\t\tb"},
        {"\t a", "\t a"},      {"a \r\n b", "a \r\n b"}, {" ", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(normalizeSpaces(in), out) << '"' << in << '"';
}

TEST(TextUtils, LineBreakCoding)
{
    const std::pair<const char *, const char *> encode[] = {
        {"a\r\nb", "a/nb"}, {"a\n\rb", "a/nb"}, {"a\rb", "a/nb"}, {"a\nb", "ab"}, {"\r\r", "/n/n"}, {"", ""},
    };
    for (const auto &[in, out] : encode)
        EXPECT_EQ(encodeLineBreaks(in), out);
    const std::pair<const char *, const char *> decode[] = {
        {"a/nb/n", "a\r\nb\r\n"}, {"//nn", "/\r\nn"}, {"/", "/"}, {"n/", "n/"}, {"/n/n", "\r\n\r\n"}, {"/N", "/N"},
    };
    for (const auto &[in, out] : decode)
        EXPECT_EQ(decodeLineBreaks(in), out);
    // Through both: LF-only ends become CR LF only when a CR was there; a LF after a CR is dropped.
    EXPECT_EQ(decodeLineBreaks(encodeLineBreaks("x\r\ny\nz")), "x\r\nyz");
}

TEST(TextUtils, MatchKeyword)
{
    const char sep[] = "\xA6";
    struct Case
    {
        std::string text, keyword;
        bool match;
    } cases[] = {
        {w("Кот"), w("КОТ"), true},
        {w("Большой кот"), w("кот"), true},
        {w("котенок"), w("кот"), true}, // an alternative may end inside a word
        {w("скот"), w("кот"), false},   // but must start one
        {"a b", std::string("x") + sep + "b", true},
        {"a b", std::string("x") + sep + "y", false},
        {"", std::string("x") + sep, true},     // an empty alternative matches anything
        {"anything", "", true},
        {w("ёлка"), w("ЁЛКА"), true},          // Ё/ё by the code page table, not the locale
        {w("  много   пробелов  "), w(" много  пробелов "), true},
        {"ab", "a b", false},
        {"tab\there", "here", false},           // a tab is not a word boundary
    };
    for (const auto &c : cases)
        EXPECT_EQ(matchKeyword(c.text, c.keyword), c.match)
            << cp1251ToUtf8(c.text) << " / " << cp1251ToUtf8(c.keyword);
}

TEST(TextUtils, FormatDuration)
{
    struct Case
    {
        int seconds;
        bool always;
        const char *out;
    } cases[] = {
        {0, false, "0 сек"},           {59, false, "59 сек"},          {60, false, "60 сек"},
        {61, false, "1 мин 1 сек"},    {3600, false, "60 мин 0 сек"},  {30, true, "0 мин 30 сек"},
        {125, true, "2 мин 5 сек"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cp1251ToUtf8(formatDuration(c.seconds, c.always)), c.out) << c.seconds;
}

// What a widget and a terminal get of stored texts: "/n" breaks lines, and on a terminal no
// control byte of a package goes through raw.
TEST(TextUtils, DisplayAndTerminalText)
{
    struct Case
    {
        std::string stored;
        const char *display;
        const char *terminal;
    } cases[] = {
        {cp1251Text("Вопрос/nвторая"), "Вопрос\nвторая", "Вопрос\n  вторая"},
        {"a\r\nb", "a\nb", "a\\x0D\\x0Ab"},
        {"\x1B[2J\x07title", "\x1B[2J\x07title", "\\x1B[2J\\x07title"},
        {std::string("x\0y", 3), std::string("x\0y", 3).c_str(), "x\\x00y"},
        {"\x98\x7F", "\xC2\x98\x7F", "\\x98\\x7F"},
        {cp1251Text("Ђё"), "Ђё", "Ђё"},
        {"/", "/", "/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(terminalText(c.stored, "  "), c.terminal) << c.terminal;
        if (c.stored.find('\0') == std::string::npos) {
            EXPECT_EQ(displayText(c.stored), c.display) << c.display;
        }
    }
}

// The plural forms of Russian counts: the last two digits decide, 11-14 take the "many" form, and a
// negative count takes the form of its absolute value (the extremes must not overflow).
TEST(TextUtils, RussianPluralForms)
{
    using F = PluralForm;
    const std::pair<long long, F> cases[] = {
        {0, F::Many},     {1, F::One},      {2, F::Few},         {3, F::Few},       {4, F::Few},
        {5, F::Many},     {10, F::Many},    {11, F::Many},       {12, F::Many},     {14, F::Many},
        {15, F::Many},    {20, F::Many},    {21, F::One},        {22, F::Few},      {25, F::Many},
        {101, F::One},    {111, F::Many},   {112, F::Many},      {1001, F::One},    {1024, F::Few},
        {-1, F::One},     {-2, F::Few},     {-11, F::Many},      {-21, F::One},     {2147483647, F::Many},
        {LLONG_MAX, F::Many}, {LLONG_MIN, F::Many}, {LLONG_MIN + 1, F::Many},
    };
    for (const auto &[n, form] : cases)
        EXPECT_EQ(pluralFormOf(n), form) << n;
    EXPECT_EQ(pluralWord(4, "вопрос", "вопроса", "вопросов"), "вопроса");
    EXPECT_EQ(pluralWord(16, "вопрос", "вопроса", "вопросов"), "вопросов");
    EXPECT_EQ(pluralWord(31, "вопрос", "вопроса", "вопросов"), "вопрос");
}
