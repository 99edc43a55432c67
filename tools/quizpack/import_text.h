#pragma once
// Small text helpers shared by the import readers.

#include <string_view>

namespace quizpack::importtext {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

inline std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Skips a markup declaration that starts at i ("<!DOCTYPE ...>"), with its internal subset
// in brackets and quoted texts holding '>'; returns where it ends, or npos when it does not.
inline std::size_t skipDoctype(std::string_view s, std::size_t i)
{
    std::size_t brackets = 0;
    for (i += 2; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = s.find(c, i + 1);
            if (i == std::string_view::npos)
                return i;
        } else if (s.compare(i, 4, "<!--") == 0) {
            i = s.find("-->", i + 4);
            if (i == std::string_view::npos)
                return i;
            i += 2;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']' && brackets > 0) {
            --brackets;
        } else if (c == '>' && brackets == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace quizpack::importtext
