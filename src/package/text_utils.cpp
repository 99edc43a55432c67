/*
 * Text helpers for CP1251 quiz content. They choose a plural form by the last digits of a number,
 * tidy spaces, and convert between stored "/n" line breaks and CR LF. They also build UTF-8 text
 * for display and for the terminal, match keywords, and format durations.
 */
#include "package/text_utils.h"
#include "package/texts.h"

#include "package/cp1251.h"

#include <cstdio>
#include <cstdlib>

namespace quizrun {

PluralForm pluralFormOf(long long count)
{
    // The magnitude without negating LLONG_MIN: only the last two digits matter.
    const long long lastTwo = count < 0 ? -(count % 100) : count % 100;
    if (lastTwo >= 11 && lastTwo <= 14)
        return PluralForm::Many;
    switch (lastTwo % 10) {
    case 1:
        return PluralForm::One;
    case 2:
    case 3:
    case 4:
        return PluralForm::Few;
    default:
        return PluralForm::Many;
    }
}

std::string_view pluralWord(long long count, std::string_view one, std::string_view few, std::string_view many)
{
    switch (pluralFormOf(count)) {
    case PluralForm::One:
        return one;
    case PluralForm::Few:
        return few;
    default:
        return many;
    }
}

// Leading spaces are dropped and runs of spaces become one. A space at the very last position is
// dropped as well. For example, "  a   b " gives "a b".
std::string normalizeSpaces(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != ' ') {
            out.push_back(c);
        } else if (!out.empty() && out.back() != ' ' && i + 1 != s.size()) {
            out.push_back(c);
        }
    }
    return out;
}

// Each CR becomes "/n" and each LF is dropped. For example, "x\r\ny" gives "x/ny", and a lone LF
// disappears entirely.
std::string encodeLineBreaks(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        if (c == '\r')
            out += "/n";
        else if (c != '\n')
            out.push_back(c);
    }
    return out;
}

std::string decodeLineBreaks(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string displayText(std::string_view stored)
{
    std::string text = decodeLineBreaks(stored);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // After decoding, each CR LF pair is reduced to LF by skipping the CR.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out.push_back(text[i]);
    }
    return cp1251ToUtf8(out);
}

std::string terminalText(std::string_view stored, std::string_view indent)
{
    std::string safe;
    safe.reserve(stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const auto c = static_cast<unsigned char>(stored[i]);
        // Each stored break becomes a newline followed by indent, so later lines line up under the
        // first.
        if (c == '/' && i + 1 < stored.size() && stored[i + 1] == 'n') {
            safe += '\n';
            safe.append(indent);
            ++i;
        } else if (c < 0x20 || c == 0x7F || c == 0x98) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            safe += hex;
        } else {
            safe.push_back(static_cast<char>(c));
        }
    }
    return cp1251ToUtf8(safe);
}

bool matchKeyword(std::string_view text, std::string_view keyword)
{
    // The text is padded with spaces and upper-cased, and each alternative gets only a leading
    // space. An alternative therefore matches the start of any word. For example, "CAT" matches
    // "the catalog" but not "bobcat", and an empty alternative always matches.
    std::string haystack(1, ' ');
    haystack.append(normalizeSpaces(text)).push_back(' ');
    haystack = upperCp1251(haystack);
    std::size_t start = 0;
    while (true) {
        const std::size_t sep = keyword.find(kKeywordSeparator, start);
        const std::string_view alt = keyword.substr(start, sep == std::string_view::npos ? keyword.npos : sep - start);
        std::string needle(1, ' ');
        needle = upperCp1251(needle.append(normalizeSpaces(alt)));
        if (haystack.find(needle) != std::string::npos)
            return true;
        if (sep == std::string_view::npos)
            return false;
        start = sep + 1;
    }
}

std::string formatDuration(std::int32_t seconds, bool alwaysMinutes)
{
    static const std::string min = cp1251Text(texts::units::kMinutes), sec = cp1251Text(texts::units::kSeconds);
    // Exactly 60 seconds stays in the seconds form. For example, 125 gives "2", the minutes unit,
    // "5", then the seconds unit.
    if (alwaysMinutes || seconds > 60)
        return std::to_string(seconds / 60).append(min).append(std::to_string(seconds % 60)).append(sec);
    return std::to_string(seconds).append(sec);
}

std::string cp1251Text(std::string_view utf8)
{
    auto bytes = utf8ToCp1251(utf8);
    if (!bytes) {
        // Ends the program when built-in text cannot be written in Windows-1251, since no caller
        // could show it.
        std::fprintf(stderr, "internal error: text without a Windows-1251 form\n");
        std::abort();
    }
    return std::move(*bytes);
}

} // namespace quizrun
